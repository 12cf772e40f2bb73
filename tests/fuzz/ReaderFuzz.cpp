// Feeds arbitrary bytes to the archive reader: the directory, every member's
// data and every name check. Any crash, leak, hang or sanitizer report is a
// fault; an EError is the expected answer to bad input.
//
// An input that begins with "APK" is an archive as it stands. Any other input
// is taken apart so that mutations reach the records behind the scrambled,
// compressed directory: byte 0 picks the generation (bit 0 set: 3), bytes 1-2
// (little-endian) the length of the data area, and the rest is the data area
// followed by the serialized directory, which the format writer stores as it
// stores every directory.
#include <cstddef>
#include <cstdint>
#include <span>

#include "format/ArchiveReader.h"
#include "format/ByteSource.h"
#include "support/ArchiveImage.h"
#include "unpacker/MemberName.h"

namespace {

using namespace arkwell;

TBuffer ArchiveFromParts(std::span<const std::uint8_t> input) {
  const TFormatGeneration generation =
      (input[0] & 1) != 0 ? TFormatGeneration::Three : TFormatGeneration::Two;
  std::span<const std::uint8_t> rest = input.subspan(3);
  const std::size_t split = std::min<std::size_t>(input[1] | (input[2] << 8), rest.size());
  return test::JoinArchive(generation, {TBuffer(rest.begin(), rest.begin() + split)},
                           TBuffer(rest.begin() + split, rest.end()));
}

void ReadEverything(std::span<const std::uint8_t> bytes) {
  TMemorySource source(bytes);
  try {
    const TArchiveDirectory directory = ReadArchiveDirectory(source);
    for (const TAPKEntry& entry : directory.Entries) {
      CheckStoredName(entry.Name);
      try {
        test::ReadMember(source, directory, entry);
      } catch (const EError&) {
        // A damaged member; the next one is read all the same.
      }
    }
  } catch (const EError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> input(data, size);
  if (size >= 3 && data[0] == 'A' && data[1] == 'P' && data[2] == 'K') {
    ReadEverything(input);
  } else if (size >= 3) {
    ReadEverything(ArchiveFromParts(input));
  }
  return 0;
}
