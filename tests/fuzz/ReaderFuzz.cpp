// Feeds arbitrary bytes to the archive reader as an archive: the directory,
// every member's data and every name check. Any crash, leak, hang or
// sanitizer report is a fault; an EError is the expected answer to bad input.
#include <cstddef>
#include <cstdint>
#include <span>

#include "format/ArchiveReader.h"
#include "format/ByteSource.h"
#include "unpacker/MemberName.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  arkwell::TMemorySource source(std::span<const std::uint8_t>(data, size));
  try {
    const arkwell::TArchiveDirectory directory = arkwell::ReadArchiveDirectory(source);
    for (const arkwell::TAPKEntry& entry : directory.Entries) {
      arkwell::CheckStoredName(entry.Name);
      try {
        arkwell::ReadMemberData(source, directory, entry, [](std::span<const std::uint8_t>) {});
      } catch (const arkwell::EError&) {
        // A damaged member; the next one is read all the same.
      }
    }
  } catch (const arkwell::EError&) {
  }
  return 0;
}
