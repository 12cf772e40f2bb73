// Reports what is wrong with one archive on standard error, one line each, and
// counts the reports so that the exit status can tell.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace arkwell {

class TFaultReport {
 public:
  explicit TFaultReport(std::string archivePath) : ArchivePath_(std::move(archivePath)) {}

  // Writes "<archive path>: <message>" with control bytes escaped, since both
  // may hold bytes that come from outside.
  void Fault(std::string_view message);
  std::size_t Count() const { return Count_; }

 private:
  std::string ArchivePath_;
  std::size_t Count_ = 0;
};

}  // namespace arkwell
