// Error kinds that end a run. Nothing below the program entry catches them.
#pragma once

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
