// Console output of names and messages that come from outside.
#pragma once

#include <string>
#include <string_view>

namespace arkwell {

// The text with control bytes (0x00-0x1F, 0x7F) and the UTF-8 forms of the C1
// controls (C2 80 - C2 9F, each byte) shown as \xNN, so that a name cannot
// move the cursor, start an escape sequence or fake a line on a terminal of
// either kind. Every other byte, code-page letters and a lone C2 included,
// passes unchanged.
std::string ConsoleText(std::string_view text);

}  // namespace arkwell
