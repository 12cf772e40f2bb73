// Scramble seeds for members and the directory, by format generation.
//
//   generation 2: entry     (OriginalSize * Offset) XOR Crc
//                 directory DirOffset * DirSize
//   generation 3: entry     OriginalSize XOR key XOR Offset XOR Crc
//                 directory key XOR DirOffset XOR DirSize
// where key is the archive key; products and sums wrap modulo 2^32.
#pragma once

#include <cstdint>

#include "format/Records.h"

namespace arkwell {

// What the seed rules need: the generation and, in generation 3, the key.
struct TKeying {
  TFormatGeneration Generation = TFormatGeneration::Two;
  std::uint32_t ArchiveKey = 0;
};

// The keying of a generation; computes the archive key in generation 3.
TKeying MakeKeying(TFormatGeneration generation);

// Adler-32 (RFC 1950) of the configured archive key text.
std::uint32_t ComputeArchiveKey();

std::uint32_t EntrySeed(const TAPKEntry& entry, const TKeying& keying);
std::uint32_t DirectorySeed(std::uint32_t dirOffset, std::uint32_t dirSize, const TKeying& keying);

}  // namespace arkwell
