// Feeds arbitrary bytes to the archive reader: the directory, every member's
// data and every name check. Any crash, leak, hang or sanitizer report is a
// fault; an EError is the expected answer to bad input. The input is an
// archive or its taken-apart form (ArchiveFromInput.h).
#include <cstddef>
#include <cstdint>
#include <span>

#include "ArchiveFromInput.h"
#include "format/ArchiveReader.h"
#include "format/ByteSource.h"
#include "format/StoredName.h"
#include "support/ArchiveImage.h"

namespace {

using namespace arkwell;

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
  if (size >= 3) ReadEverything(ArchiveFromInput(std::span(data, size)));
  return 0;
}
