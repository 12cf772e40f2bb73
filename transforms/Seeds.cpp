/*
 * Derives the 32-bit scramble seeds for members and the directory. MakeKeying computes the archive
 * key for generation 3 alone, and both seed functions then choose their formula by the generation
 * it recorded: products for generation 2, XORs with the key otherwise.
 */
#include "transforms/Seeds.h"

#include <zlib.h>

#include "transforms/ArchiveKeyText.h"

namespace arkwell {

std::uint32_t ComputeArchiveKey() {
  std::string_view text = ArchiveKeyText();
  return static_cast<std::uint32_t>(
      adler32(1, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
}

TKeying MakeKeying(TFormatGeneration generation) {
  TKeying keying;
  keying.Generation = generation;
  if (generation == TFormatGeneration::Three) keying.ArchiveKey = ComputeArchiveKey();
  return keying;
}

std::uint32_t EntrySeed(const TAPKEntry& entry, const TKeying& keying) {
  if (keying.Generation == TFormatGeneration::Two) {
    return (entry.OriginalSize * entry.Offset) ^ entry.Crc;
  }
  return entry.OriginalSize ^ keying.ArchiveKey ^ entry.Offset ^ entry.Crc;
}

std::uint32_t DirectorySeed(std::uint32_t dirOffset, std::uint32_t dirSize, const TKeying& keying) {
  // The product wraps: 0x10000 * 0x10001 gives 0x10000.
  if (keying.Generation == TFormatGeneration::Two) return dirOffset * dirSize;
  return keying.ArchiveKey ^ dirOffset ^ dirSize;
}

}  // namespace arkwell
