/*
 * Builds the error for an oversized member and returns it; the caller does the throwing.
 */
#include "format/Limits.h"

namespace arkwell {

ERangeError MemberTooLarge(const std::string& what, std::uint64_t size) {
  return ERangeError(what + " is " + std::to_string(size) +
                     " bytes: a member must be smaller than 2 GiB");
}

}  // namespace arkwell
