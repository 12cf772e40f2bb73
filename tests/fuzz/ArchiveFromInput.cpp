#include "ArchiveFromInput.h"

#include <algorithm>

#include "format/Header.h"
#include "transforms/Compress.h"
#include "transforms/Scramble.h"
#include "transforms/Seeds.h"

namespace arkwell {

TBuffer ArchiveFromInput(std::span<const std::uint8_t> input) {
  if (input[0] == 'A' && input[1] == 'P' && input[2] == 'K') {
    return TBuffer(input.begin(), input.end());
  }
  const TFormatGeneration generation =
      (input[0] & 1) != 0 ? TFormatGeneration::Three : TFormatGeneration::Two;
  std::span<const std::uint8_t> rest = input.subspan(3);
  const std::size_t split = std::min<std::size_t>(input[1] | (input[2] << 8), rest.size());
  TAPKHeader header = PlaceholderHeader(generation);
  TBuffer archive(HeaderLength(header.Version));
  archive.insert(archive.end(), rest.begin(), rest.begin() + split);
  TBuffer directory(rest.begin() + split, rest.end());
  header.DirOffset = static_cast<std::uint32_t>(archive.size());
  header.DirSize = static_cast<std::uint32_t>(directory.size());
  CompressBuffer(directory, true);
  ScrambleBuffer(directory, DirectorySeed(header.DirOffset, header.DirSize, MakeKeying(generation)),
                 PreStepOf(header));
  archive.insert(archive.end(), directory.begin(), directory.end());
  const TBuffer image = HeaderImage(header);
  std::copy(image.begin(), image.end(), archive.begin());
  return archive;
}

}  // namespace arkwell
