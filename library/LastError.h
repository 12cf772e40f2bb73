// The calling thread's last failure, which arkwell_last_error hands out.
#pragma once

#include <string_view>

namespace arkwell::library {

// Records text as the calling thread's last failure, with the system's error
// code behind it (errno, GetLastError on Windows), 0 when there is none.
// Never throws: when memory runs out while the text is copied, "out of
// memory" is recorded.
void SetLastError(std::string_view text, int systemCode = 0) noexcept;

// The system's error code of the calling thread's last failure; 0 if none.
int LastSystemError() noexcept;

}  // namespace arkwell::library
