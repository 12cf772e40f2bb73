// What Windows makes of a name, decided on every host: the Windows target
// and host layer use it to refuse names they cannot hold, and a writer on
// any host uses it to refuse names that a Windows reader could not extract.
#pragma once

#include <string>
#include <string_view>

namespace arkwell::platform {

// Why Windows cannot hold the stored name as it is: a control byte (below
// 0x20, or 0x7F), a leading drive ("C:"); empty when it can.
std::string WindowsNameFault(std::string_view name);

// True when Windows would take the level (not empty) as something else than
// a plain name: a device ("NUL", "com1.txt"), a stream ("a:b"), a wildcard,
// or a name whose trailing dots and spaces it drops.
bool IsAlteredByWindows(std::string_view level);

}  // namespace arkwell::platform
