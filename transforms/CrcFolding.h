// CRC-32 (the reflected polynomial of SCRC.h) by carry-less multiplication:
// the input is folded 64 bytes at a time into four 128-bit lanes, which are
// folded into one and reduced to 32 bits (Barrett). About six times the speed
// of zlib's tables here, for the register TCRC keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace arkwell {

// Fewest bytes FoldCrc32 takes, and the unit it takes them in.
inline constexpr std::size_t kCrcFoldMinimum = 64;
inline constexpr std::size_t kCrcFoldUnit = 16;

// Whether this processor can fold (carry-less multiply and SSE4.1).
bool CanFoldCrc32();

// The register after data, from reg (TCRC's register: not complemented
// between calls). data.size() is at least kCrcFoldMinimum and a multiple of
// kCrcFoldUnit; only where CanFoldCrc32().
std::uint32_t FoldCrc32(std::uint32_t reg, std::span<const std::uint8_t> data);

}  // namespace arkwell
