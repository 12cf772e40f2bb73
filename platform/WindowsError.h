// Windows hosts only: turns a Windows error code into EInOutError.
#pragma once

#include <string>

namespace arkwell::platform {

// The system's text for code (a GetLastError value), without the full stop
// and line break it ends with.
std::string WindowsErrorText(unsigned long code);

// Raises EInOutError for operation on path with code (a GetLastError value)
// and the system's message for it.
[[noreturn]] void RaiseWindowsError(const char* operation, const std::string& path,
                                    unsigned long code);
// The same with GetLastError().
[[noreturn]] void RaiseLastWindowsError(const char* operation, const std::string& path);

}  // namespace arkwell::platform
