// The Linux rule for the levels of a stored name.
#include "mount/HostNames.h"

#include <cstddef>

namespace arkwell::mount {

namespace {

// Splits a stored name at its backslashes and returns either all of its levels or none, since one
// refused level empties the whole result. The levels point into the caller's bytes.
constexpr std::size_t kLevelLimit = 255;  // NAME_MAX of Linux file systems
constexpr std::string_view kPartialPrefix = ".arkwell-partial-";

char FoldAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsPartialName(std::string_view level) {
  if (level.size() < kPartialPrefix.size()) return false;
  for (std::size_t i = 0; i < kPartialPrefix.size(); ++i) {
    if (FoldAscii(level[i]) != kPartialPrefix[i]) return false;
  }
  return true;
}

bool LevelRefused(std::string_view level) {
  return level.empty() || level == "." || level == ".." || level.size() > kLevelLimit ||
         level.find('/') != std::string_view::npos || IsPartialName(level);
}

}  // namespace

std::vector<std::string_view> HostLevels(std::string_view name) {
  std::vector<std::string_view> levels;
  std::size_t start = 0;
  for (;;) {
    // For "a\b" the first pass ends at 1 and restarts at 2, where "b" runs to the end. In "a\"
    // start becomes the name's length, which substr accepts, and the empty level is refused.
    const std::size_t end = name.find('\\', start);
    const std::string_view level =
        name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (LevelRefused(level)) return {};
    levels.push_back(level);
    if (end == std::string_view::npos) return levels;
    start = end + 1;
  }
}

}  // namespace arkwell::mount
