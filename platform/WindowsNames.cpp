/*
 * Judges names by their text alone, in two independent tests: one gives a reason for refusing a
 * whole name, the other a yes or no for a single level, which includes the device name check.
 */
#include "platform/WindowsNames.h"

#include <algorithm>
#include <array>
#include <string>

#include "platform/AsciiCase.h"

namespace arkwell::platform {

namespace {

// Device names stand for the device in every directory: "NUL", "con.txt".
bool IsDeviceName(std::string_view level) {
  static constexpr std::array<std::string_view, 4> kPlain = {"con", "prn", "aux", "nul"};
  // Only the part before the first dot counts, less its trailing spaces: "NUL .tar.gz" gives
  // "nul".
  std::string stem = FoldAsciiCase(level.substr(0, level.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  if (std::find(kPlain.begin(), kPlain.end(), stem) != kPlain.end()) return true;
  // The length test keeps "com10" and "com" an ordinary name, and guards stem[3].
  return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) &&
         stem[3] >= '1' && stem[3] <= '9';
}

}  // namespace

std::string WindowsNameFault(std::string_view name) {
  for (char c : name) {
    // Where char is signed, bytes from 0x80 up would be negative and pass for control bytes.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return "the name holds a control byte";
  }
  const bool letter = name.size() >= 2 &&
                      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
  if (letter && name[1] == ':') return "the name begins with a drive";
  return {};
}

bool IsAlteredByWindows(std::string_view level) {
  return level.find_first_of("<>:\"|?*") != std::string_view::npos || level.back() == '.' ||
         level.back() == ' ' || IsDeviceName(level);
}

}  // namespace arkwell::platform
