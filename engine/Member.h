// One file met by the walk, on its way from the source tree into the archive.
//
// A member passes four stages: OpenMember (on any thread, through the
// opener of its directory that the walk's thread made while listing it),
// ReadMember and DigestMember (the bytes read, their CRC-32 and compression,
// on any thread) and TMemberWriter::Commit (in walk order: its notice, its
// offset, seed, scrambling and write). A member stored as it is may be
// left unread and read in pieces by its commit (TMemberWriter::Streams). An
// error met before the commit is kept in Failure and raised by the commit,
// after the member's notice, so the notices and the archive show exactly
// what a one-at-a-time run would.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "engine/FileNotice.h"
#include "format/Records.h"
#include "platform/File.h"
#include "platform/Listing.h"

namespace arkwell {

// A file or directory that is not added, and why.
struct TLeftOut {
  TFileOutcome Why = TFileOutcome::NotOpened;  // NotOpened, NameRefused or NotListed
  std::string DiskPath;
  platform::TOpenFailure OpenFailure;  // for NotOpened
};

struct TMember {
  std::string StoredName;           // empty for a directory left out
  std::optional<TLeftOut> LeftOut;  // set: only its notice is given; nothing is added
  // Where the file is, until OpenMember opens it.
  std::optional<platform::TDirectoryOpener> Directory;
  platform::TDirEntry Entry;
  std::optional<platform::TFile> File;  // opened, its bytes not yet read
  TBuffer Data;                         // the bytes read, then possibly their zlib stream
  std::uint32_t OriginalSize = 0;       // as the listing reported it
  std::uint32_t Crc = 0;
  bool Compressed = false;
  std::exception_ptr Failure;  // an error that ends the run at this member

  // True when the member adds an entry: it was opened and nothing failed.
  bool Adds() const { return !LeftOut && !Failure; }
};

// The member for what the walk leaves out because its name holds the
// stored-name separator: storedName empty for a directory.
TMember RefusedMember(const std::string& storedName, const std::string& diskPath);

// The member for a directory the walk cannot list (diskPath without a
// trailing separator): left out with all below it.
TMember UnlistedMember(const std::string& diskPath);

// The member for the file entry that directory's listing delivered, to be
// opened later by OpenMember; OriginalSize is entry.Size where that can be a
// member's.
TMember ListedMember(const platform::TDirectoryOpener& directory, const platform::TDirEntry& entry,
                     const std::string& storedName);

// Opens a member that ListedMember made, keeping it open in File. A file that
// cannot be opened is left out (NotOpened); a size of 2 GiB or more, as the listing
// reported it, becomes the member's Failure, and the file is not kept.
void OpenMember(TMember& member);

// The same at once, for the file entry of listing (held).
TMember OpenMember(const platform::TDirectoryListing& listing, const platform::TDirEntry& entry,
                   const std::string& storedName);

// Reads the open File of member whole into Data (OriginalSize bytes) and
// closes it; a failed or short read or close becomes the member's Failure.
void ReadMember(TMember& member);

// Sizes member's Data to take its OriginalSize bytes, a buffer of many
// megabytes backed by large pages (platform::PrepareLargeMemory). Raises
// std::bad_alloc.
void SizeForReading(TMember& member);

// For a member that adds an entry: takes the CRC-32 of the data and, when
// compress is set, keeps its zlib stream where that is strictly shorter. A
// failure of the compressor, or of memory, becomes the member's Failure.
// Runs the parts of TMemberDigest one after another on the calling thread.
void DigestMember(TMember& member, bool compress);

}  // namespace arkwell
