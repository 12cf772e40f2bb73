// Scramble seeds for members and the directory, by format generation.
//
//   generation 2: entry     (OriginalSize * Offset) XOR Crc
//                 directory DirOffset * DirSize
//   generation 3: entry     OriginalSize XOR key XOR Offset XOR Crc
//                 directory key XOR DirOffset XOR DirSize
// where key is the archive key; products and sums wrap modulo 2^32. The
// keystream a seed starts takes the rules' pre-step as well.
#pragma once

#include <cstdint>

#include "format/FormatRules.h"
#include "format/Records.h"

namespace arkwell {

// Adler-32 (RFC 1950) of the configured archive key text.
std::uint32_t ComputeArchiveKey();

std::uint32_t EntrySeed(const TAPKEntry& entry, const TFormatRules& rules);
std::uint32_t DirectorySeed(std::uint32_t dirOffset, std::uint32_t dirSize,
                            const TFormatRules& rules);

}  // namespace arkwell
