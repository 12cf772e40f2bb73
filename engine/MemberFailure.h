// The report of a member whose extraction or test failed with an exception.
#pragma once

#include <exception>
#include <string>

namespace arkwell {

// What to report for name, whose step ("extracted", "tested") failed with
// error: the archive's own faults (EFormatError) as they are, since they name
// the member; everything else as "<name> not <step>: <what went wrong>",
// exhausted memory as "out of memory". Never raises: when even the text
// cannot be made, it is "out of memory".
std::string MemberFailure(const std::string& name, const char* step,
                          std::exception_ptr error) noexcept;

}  // namespace arkwell
