// Bounds that the archive's 32-bit fields put on members and positions.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Errors.h"

namespace arkwell {

// Member sizes stay below 2 GiB: a member's buffer is sized by a signed
// 32-bit count.
inline constexpr std::uint64_t kMemberSizeLimit = std::uint64_t{1} << 31;

// The error for what (a file, a member), size bytes long, that is too large
// to be a member: "<what> is <size> bytes: a member must be smaller than
// 2 GiB".
ERangeError MemberTooLarge(const std::string& what, std::uint64_t size);

// Every position, including the end of the archive, stays below 4 GiB.
inline constexpr std::uint64_t kPositionLimit = std::uint64_t{1} << 32;

// Whether a region of length bytes starting at begin ends below 4 GiB, so
// that the position after it can still be recorded.
constexpr bool EndsBelowPositionLimit(std::uint64_t begin, std::uint64_t length) {
  return begin < kPositionLimit && length < kPositionLimit - begin;
}

}  // namespace arkwell
