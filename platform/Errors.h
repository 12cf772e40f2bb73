// Error kinds the system raises. The archivers catch them only at their
// entry, where one ends the run. ArkwellUnpack catches an error of one member
// where it reports that member (a damaged member, a file it could not write)
// and goes on with the next; every other error ends the run at its entry.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace arkwell {

// Base of every error the system raises itself; Kind() names it in the report.
class EError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  virtual const char* Kind() const noexcept = 0;
};

// A failed or short file or console operation. Code is the operating system's
// error code, or kShortTransferCode when fewer bytes moved than were asked for.
class EInOutError final : public EError {
 public:
  static constexpr int kShortTransferCode = -1;

  // Builds the message "<operation> "<path>": <text> (code <code>)".
  EInOutError(const std::string& operation, const std::string& path, int code,
              const std::string& text);
  // A transfer that moved fewer bytes than asked, on every host alike:
  // "<operation> "<path>": short <operation>: <moved> of <asked> bytes".
  static EInOutError ShortTransfer(const std::string& operation, const std::string& path,
                                   std::size_t moved, std::size_t asked);
  const char* Kind() const noexcept override { return "EInOutError"; }
  int Code() const noexcept { return Code_; }

 private:
  int Code_;
};

// A size or position that does not fit the archive's 32-bit fields.
class ERangeError final : public EError {
 public:
  using EError::EError;
  const char* Kind() const noexcept override { return "ERangeError"; }
};

}  // namespace arkwell
