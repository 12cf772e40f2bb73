// Parsing arkwell-mount's arguments.
#include "mount/MountCommandLine.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace arkwell::mount {

namespace {

// SIZE: decimal digits and an optional K, M or G (either case).
std::optional<std::size_t> ParseSize(std::string_view text) {
  unsigned shift = 0;
  if (!text.empty()) {
    switch (text.back()) {
      case 'k':
      case 'K':
        shift = 10;
        break;
      case 'm':
      case 'M':
        shift = 20;
        break;
      case 'g':
      case 'G':
        shift = 30;
        break;
      default:
        break;
    }
    // With the suffix gone only digits may remain, so a bare "K" leaves nothing and is refused
    // below.
    if (shift != 0) text.remove_suffix(1);
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is not a digit and still reports success, so
  // "12x" is caught only by comparing end with the end of the text.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // Compared before shifting, because the shift would silently drop high bits. "64M" gives value
  // 64 and shift 20, so 67108864 bytes.
  if (value > (std::numeric_limits<std::size_t>::max() >> shift)) return std::nullopt;
  return static_cast<std::size_t>(value << shift);
}

// Applies one -o list to request; the reason when an option is refused.
std::optional<std::string> ApplyOptions(std::string_view list, TMountRequest& request) {
  for (;;) {
    const std::size_t comma = list.find(',');
    // Without a comma the count is npos and the option is the rest of the list.
    const std::string_view option = list.substr(0, comma);
    constexpr std::string_view kCache = "cache=";
    if (option.starts_with(kCache)) {
      const std::optional<std::size_t> size = ParseSize(option.substr(kCache.size()));
      if (!size) return "cache needs a size such as 65536, 512K, 64M or 1G: " + std::string(option);
      // A repeated cache= overwrites the earlier one, so the last size counts.
      request.CacheBytes = *size;
    } else {
      return "unknown mount option \"" + std::string(option) + "\"";
    }
    if (comma == std::string_view::npos) return std::nullopt;
    // After a trailing comma the list is empty, and the next pass refuses the empty option as
    // unknown.
    list.remove_prefix(comma + 1);
  }
}

}  // namespace

TMountCommand ParseMountCommandLine(const std::vector<std::string>& arguments) {
  TMountRequest request;
  std::vector<std::string> positional;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // A lone "-" and an empty argument count as positional, as does everything after "--".
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      positional.push_back(argument);
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "--help" || argument == "-h") {
      // Returns at once: later arguments are not looked at, but a bad option before this one has
      // already been reported.
      return TMountAction::Help;
    } else if (argument == "--version") {
      return TMountAction::Version;
    } else if (argument == "-f") {
      request.Foreground = true;
    } else if (argument.starts_with("-o")) {
      // Takes both "-ocache=1M" and "-o cache=1M". In the second form the next argument is
      // consumed as the list whatever it begins with, even "--".
      std::string list = argument.substr(2);
      if (list.empty()) {
        if (++i == arguments.size()) return TUsageError{"-o needs a list of options"};
        list = arguments[i];
      }
      if (std::optional<std::string> refused = ApplyOptions(list, request)) {
        return TUsageError{*refused};
      }
    } else {
      return TUsageError{"unknown option " + argument};
    }
  }
  if (positional.size() != 2) {
    return TUsageError{positional.size() < 2 ? "an archive and a mount point are needed"
                                             : "too many arguments"};
  }
  request.Archive = positional[0];
  request.MountPoint = positional[1];
  return request;
}

const char* MountUsage() {
  return "usage: arkwell-mount [-f] [-o cache=SIZE] [--] <archive> <mount point>";
}

}  // namespace arkwell::mount
