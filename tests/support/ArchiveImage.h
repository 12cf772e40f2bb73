// Builds archive images inside a test, with the library's own serializer and
// transforms, so that a test can make any archive it needs: valid ones, and
// hostile ones whose directory still unscrambles and inflates.
#pragma once

#include <string>
#include <vector>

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

// Lays the members out as the archivers do: offsets tiling the data area from
// the header's end, CRC-32, optional compression, then scrambling with the
// member's seed.
TArchiveParts MakeArchiveParts(TFormatGeneration generation,
                               const std::vector<TMemberSpec>& members);

// Joins parts into a finished archive: the final header, the stored bytes
// back to back, then the entries serialized as they are (rules broken
// included), compressed (forced) and scrambled with the directory seed of
// the DirOffset where they land.
TBuffer JoinArchive(const TArchiveParts& parts);

// A finished archive of members.
TBuffer BuildArchiveImage(TFormatGeneration generation, const std::vector<TMemberSpec>& members);

}  // namespace arkwell::test
