// One file met by the walk, on its way from the source tree into the archive.
//
// A member passes three stages: ReadMember (on the walk's thread, in walk
// order), DigestMember (CRC-32 and compression, on any thread) and
// TMemberWriter::Commit (in walk order: its console lines, its offset, seed,
// scrambling and write). An error met before the commit is kept in Failure
// and raised by the commit, after the member's progress line, so the console
// and the archive show exactly what a one-at-a-time run would.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "format/Records.h"
#include "platform/Platform.h"

namespace arkwell {

struct TMember {
  std::string StoredName;  // empty for a bare warning (a directory refused)
  std::string Warning;     // set: printed after the progress line; nothing is added
  TBuffer Data;            // the bytes read, then possibly their zlib stream
  std::uint32_t OriginalSize = 0;
  std::uint32_t Crc = 0;
  bool Compressed = false;
  std::exception_ptr Failure;  // an error that ends the run at this member

  // True when the member adds an entry: it was opened and nothing failed.
  bool Adds() const { return Warning.empty() && !Failure; }
};

// The warning for a file or directory that cannot be added.
std::string CouldNotAddWarning(const std::string& diskPath, const std::string& name);

// Opens the file entry of listing (the directory at diskPath), still open, and
// reads it whole: entry.Size bytes, as the listing reported. A file that
// cannot be opened gets the warning; a size of 2 GiB or more, or a failed or
// short read, becomes the member's Failure.
TMember ReadMember(const platform::TDirectoryListing& listing, const platform::TDirEntry& entry,
                   const std::string& diskPath, const std::string& storedName);

// For a member that adds an entry: takes the CRC-32 of the data and, when
// compress is set, keeps its zlib stream where that is strictly shorter. A
// failure of the compressor, or of memory, becomes the member's Failure.
// Runs the parts of TMemberDigest one after another on the calling thread.
void DigestMember(TMember& member, bool compress);

}  // namespace arkwell
