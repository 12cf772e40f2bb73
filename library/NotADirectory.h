// The failure for a path the caller gave as a directory that is none.
#pragma once

#include <string>

namespace arkwell::library {

// Raises ECodedError with code and "<what> \"<path>\": <reason>", the reason
// and the system code being the system's where it gives one (a missing
// path, a level that may not be entered), "not a directory" otherwise.
[[noreturn]] void FailNotADirectory(int code, const std::string& what, const std::string& path);

}  // namespace arkwell::library
