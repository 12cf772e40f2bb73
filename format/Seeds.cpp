/*
 * Derives 32-bit scramble seeds from numbers the archive records, so writer and reader reach the
 * same value; only generation 3 mixes in the archive key.
 */
#include "format/Seeds.h"

#include <zlib.h>

#include "format/ArchiveKeyText.h"

namespace arkwell {

std::uint32_t ComputeArchiveKey() {
  std::string_view text = ArchiveKeyText();
  return static_cast<std::uint32_t>(
      adler32(1, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
}

std::uint32_t EntrySeed(const TAPKEntry& entry, const TFormatRules& rules) {
  if (rules.Generation == TFormatGeneration::Two) {
    // The unsigned product wraps before the XOR: 70000 * 70000 gives 605032704.
    return (entry.OriginalSize * entry.Offset) ^ entry.Crc;
  }
  return entry.OriginalSize ^ rules.ArchiveKey ^ entry.Offset ^ entry.Crc;
}

std::uint32_t DirectorySeed(std::uint32_t dirOffset, std::uint32_t dirSize,
                            const TFormatRules& rules) {
  if (rules.Generation == TFormatGeneration::Two) return dirOffset * dirSize;
  return rules.ArchiveKey ^ dirOffset ^ dirSize;
}

}  // namespace arkwell
