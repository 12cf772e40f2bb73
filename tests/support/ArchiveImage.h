// Builds archive images inside a test with the format writer, so that a test
// can make any archive it needs: valid ones, and hostile ones whose directory
// still unscrambles and inflates; and reads archives back with the format
// reader.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "format/ArchiveReader.h"
#include "format/ByteSource.h"
#include "format/FormatRules.h"
#include "format/Records.h"

namespace arkwell::test {

// A member as the archivers would store it.
struct TMemberSpec {
  std::string Name;
  std::string Contents;
  bool Compress = false;  // kept compressed only where strictly shorter
  bool Scramble = false;
};

// An archive before it is joined: entries and each entry's stored bytes,
// which a test may change at will before JoinArchive.
struct TArchiveParts {
  TFormatGeneration Generation = TFormatGeneration::Two;
  TAPKEntries Entries;
  std::vector<TBuffer> Stored;  // one per entry, in entry order
};

// A finished archive of members, as the archivers write it.
TBuffer BuildArchiveImage(TFormatGeneration generation, const std::vector<TMemberSpec>& members);

// The archive of members taken apart again: its entries and stored bytes.
TArchiveParts MakeArchiveParts(TFormatGeneration generation,
                               const std::vector<TMemberSpec>& members);

// Joins parts into a finished archive: the stored bytes back to back after
// the header, then the entries serialized as they are (rules broken
// included), stored as the writer stores a directory at the DirOffset where
// it lands.
TBuffer JoinArchive(const TArchiveParts& parts);

// The same for a data area and a serialized directory of any bytes at all.
TBuffer JoinArchive(TFormatGeneration generation, const std::vector<TBuffer>& stored,
                    TBuffer serializedDirectory);

// Appends the next piece of a serialized directory to its buffer; false when
// there is none left.
using TDirectoryPieces = std::function<bool(TBuffer&)>;

// A finished archive without member data (DirOffset is the header's length)
// whose serialized directory comes in pieces, deflated as they come: so that
// a directory far larger than the test's memory, a directory bomb, can be
// made. Its records are whatever the pieces hold.
TBuffer ArchiveOfDirectoryPieces(TFormatGeneration generation, const TDirectoryPieces& next);

// A directory bomb: an archive as above whose serialized directory is the
// bytes of record (one record or not) repeated copies times, so that a stored
// directory of a few MiB inflates to hundreds.
TBuffer DirectoryBomb(TFormatGeneration generation, const TBuffer& record, std::uint64_t copies);

// An archive read back: its directory and each member's original bytes.
struct TReadArchive {
  TArchiveDirectory Directory;
  std::map<std::string, std::string> Contents;  // by stored name
};

// The original bytes of entry, one of directory's; raises what ReadMemberData
// raises.
std::string ReadMember(TByteSource& source, const TArchiveDirectory& directory,
                       const TAPKEntry& entry);

// Reads the directory and every member; raises EFormatError where the reader
// refuses the archive or a member.
TReadArchive ReadEveryMember(std::span<const std::uint8_t> archive);

}  // namespace arkwell::test
