// Console output of names that come from outside.
#pragma once

#include <string>
#include <string_view>

namespace arkwell {

// The text with control bytes (0x01-0x1F, 0x7F) shown as \xNN, so that a
// name cannot move the cursor, start an escape sequence or fake a line.
// Every other byte, code-page letters included, passes unchanged.
std::string ConsoleText(std::string_view text);

}  // namespace arkwell
