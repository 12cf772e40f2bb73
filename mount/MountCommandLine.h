// The command line of arkwell-mount:
//   arkwell-mount [-f] [-o OPTIONS] [--] <archive> <mount point>
// OPTIONS is a comma-separated list; the one option is cache=SIZE, SIZE in
// bytes or with a K, M or G suffix (powers of 1024).
#pragma once

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

namespace arkwell::mount {

constexpr std::size_t kDefaultCacheBytes = std::size_t{64} << 20;

struct TMountRequest {
  std::string Archive;
  std::string MountPoint;
  bool Foreground = false;
  std::size_t CacheBytes = kDefaultCacheBytes;
};

enum class TMountAction { Help, Version };

// What the arguments (without the program's name) ask for, or the reason
// they are refused.
struct TUsageError {
  std::string Reason;
};
using TMountCommand = std::variant<TMountRequest, TMountAction, TUsageError>;

TMountCommand ParseMountCommandLine(const std::vector<std::string>& arguments);

// The usage line, without a line end.
const char* MountUsage();

}  // namespace arkwell::mount
