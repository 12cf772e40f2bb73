// The host-independent part of the target directory.
#include <atomic>
#include <cstdint>

#include "platform/HostTarget.h"
#include "platform/TargetDirectory.h"

namespace arkwell::platform {

std::string TemporaryName() {
  static const std::string stem =
      std::string(kTemporaryPrefix) + std::to_string(host::ProcessId()) + '-';
  static std::atomic<std::uint64_t> serial{0};
  return stem + std::to_string(serial.fetch_add(1, std::memory_order_relaxed));
}

void MakeDirectories(const std::string& path) {
  const std::string_view separators = host::PathSeparators();
  // From 1: a leading separator is the root, which is there.
  for (std::size_t end = path.find_first_of(separators, 1); end != std::string::npos;
       end = path.find_first_of(separators, end + 1)) {
    host::MakeDirectory(path.substr(0, end), true);
  }
  host::MakeDirectory(path, false);
}

}  // namespace arkwell::platform
