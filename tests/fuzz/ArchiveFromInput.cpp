/*
 * Gives a fuzz input's archive bytes, copied as they are or joined from its parts.
 */
#include "ArchiveFromInput.h"

#include <algorithm>

#include "support/ArchiveImage.h"

namespace arkwell {

TBuffer ArchiveFromInput(std::span<const std::uint8_t> input) {
  if (input[0] == 'A' && input[1] == 'P' && input[2] == 'K') {
    return TBuffer(input.begin(), input.end());
  }
  const TFormatGeneration generation =
      (input[0] & 1) != 0 ? TFormatGeneration::Three : TFormatGeneration::Two;
  std::span<const std::uint8_t> rest = input.subspan(3);
  // Bytes 05 01 ask for 261 data bytes; if only 100 remain, all 100 become data and the directory
  // is empty.
  const std::size_t split = std::min<std::size_t>(input[1] | (input[2] << 8), rest.size());
  return test::JoinArchive(generation, {TBuffer(rest.begin(), rest.begin() + split)},
                           TBuffer(rest.begin() + split, rest.end()));
}

}  // namespace arkwell
