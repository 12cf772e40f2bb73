// The calling thread's last failure, which arkwell_last_error hands out.
#pragma once

#include <string_view>

namespace arkwell::library {

// Records text as the calling thread's last failure, and systemError (errno,
// or GetLastError on Windows; 0 for a failure the system did not report) as
// its code. Never throws: when memory runs out while the text is copied,
// "out of memory" is recorded.
void SetLastError(std::string_view text, int systemError = 0) noexcept;

}  // namespace arkwell::library
