// ASCII letter case, the one rule that holds whatever the code page: the
// programs' options, the temporaries' prefix, the names a case-insensitive
// mount may take for one, Windows' device names.
#pragma once

#include <string>
#include <string_view>

namespace arkwell::platform {

// c with an ASCII capital letter made small; every other byte as it is.
constexpr char FoldAsciiCase(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// text with every ASCII capital letter made small.
inline std::string FoldAsciiCase(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = FoldAsciiCase(c);
  return folded;
}

}  // namespace arkwell::platform
