// The rules Windows puts on names, as plain text rules compiled on every
// host: Windows applies them to what it extracts, and every host checks a
// name against them that must extract everywhere.
#pragma once

#include <string>
#include <string_view>

namespace arkwell::platform {

// Why Windows cannot hold a stored name as it is: a control byte (below 0x20,
// or 0x7F) or a leading drive ("C:"); empty when it can.
std::string WindowsNameFault(std::string_view name);

// True when Windows would take one level (never empty) as something other
// than a plain name: a device ("NUL", "con.txt", "COM1"), a stream ("a:b"), a
// wildcard, or a name whose trailing dots and spaces it drops.
bool IsAlteredByWindows(std::string_view level);

}  // namespace arkwell::platform
