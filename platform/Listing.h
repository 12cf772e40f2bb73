// Directory listings: the walk's view of a source tree, level by level.
// Each host has its own implementation file (Posix*.cpp, Windows*.cpp),
// chosen by the build; nothing else in the system talks to the OS. Paths and
// names are 8-bit strings exactly as the host reports them.
//
// Listings report failure in their results; the files they open are
// platform/File.h's.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/File.h"

namespace arkwell::platform {

// One entry of a directory listing, links resolved: Size, IsDirectory and
// IsRegularFile describe what the entry leads to; IsLink tells that the entry
// itself is a symbolic link (on Windows also a junction). An entry whose
// target cannot be examined (a dangling link) is reported as a file of size 0
// that is not regular, with an unknown id.
struct TDirEntry {
  std::string Name;
  std::uint64_t Size = 0;
  bool IsDirectory = false;
  bool IsRegularFile = false;
  bool IsLink = false;
  TFileId Id;
};

// Opens the files of one listed directory later, on any thread, as the
// listing that made it would (TDirectoryListing::OpenFileForRead): it holds
// the directory on its own (a descriptor of its own on POSIX, the path on
// Windows), so that it outlives the listing and its Release. Copies share
// what they hold, which is given up with the last of them; one copy is used
// by one thread at a time.
class TDirectoryOpener {
 public:
  // As TDirectoryListing::OpenFileForRead, for an entry the listing
  // delivered; also once the listing is released or gone.
  std::optional<TFile> OpenFileForRead(const TDirEntry& entry, TOpenFailure& failure) const;
  const std::string& DiskPath() const;
  // What the opener holds, the same for all its copies: tells apart the
  // openers of different listings.
  const void* Identity() const { return Held_.get(); }

 private:
  friend class TDirectoryListing;
  struct THeld;
  explicit TDirectoryOpener(std::shared_ptr<const THeld> held) : Held_(std::move(held)) {}

  std::shared_ptr<const THeld> Held_;
};

// Enumerates every entry of one directory, hidden ones and "." and ".."
// included, in the order the host delivers them.
//
// A listing holds the directory open (a descriptor on POSIX, a search handle
// on Windows) so that its entries are examined and opened relative to it,
// whatever the length of the path that leads there. Release gives that up to
// bound the number held along a deep walk: the entries not yet delivered are
// read into memory first, so Next goes on in the same order once Reacquire
// has taken the directory up again.
class TDirectoryListing {
 public:
  TDirectoryListing();
  ~TDirectoryListing();
  TDirectoryListing(const TDirectoryListing&) = delete;
  TDirectoryListing& operator=(const TDirectoryListing&) = delete;

  // Starts listing the directory at diskPath (absolute, ending with a
  // separator). False when not even a first entry can be had; nothing is
  // reported.
  bool Open(const std::string& diskPath);
  // Starts listing the directory entry, delivered by parent (which holds its
  // directory), without looking its whole path up again. Its disk path is
  // the parent's, entry.Name and a separator. False as for Open.
  bool OpenSubdirectory(const TDirectoryListing& parent, const TDirEntry& entry);
  // The next entry; false at the end or on any error of the enumeration.
  // Only while the listing holds its directory.
  bool Next(TDirEntry& entry);
  // Identity of the listed directory itself.
  TFileId Id() const;
  const std::string& DiskPath() const;
  // Opens entry, delivered by this listing, as TFile::OpenForRead would open
  // DiskPath() + entry.Name (which becomes the file's Path()), but without
  // looking the whole path up again. Fails for an entry the listing found not
  // to be a regular file, and while the directory is released; failure then
  // says why.
  std::optional<TFile> OpenFileForRead(const TDirEntry& entry, TOpenFailure& failure) const;
  // An opener for this directory's entries, made at the first call while
  // the directory is held and shared by the calls after it. Empty while the
  // directory is released, or when the host refuses what the opener would
  // hold (then OpenFileForRead still works).
  std::optional<TDirectoryOpener> Opener();

  // Reads the entries not yet delivered into memory and closes what the host
  // holds for the directory. An error of the enumeration ends the entries
  // kept, as it would end Next.
  void Release();
  // Whether the directory is held: after Open or OpenSubdirectory, until
  // Release, and again after a Reacquire that succeeded.
  bool Held() const;
  // Takes the released directory up again as the parent of child, a
  // subdirectory it listed that is held and was not reached through a link.
  // False when what is found there is not this directory.
  bool ReacquireAsParentOf(const TDirectoryListing& child);
  // Takes the released directory up again by its name in parent, the held
  // listing it was opened from. False when what is found there is not this
  // directory.
  bool ReacquireFrom(const TDirectoryListing& parent);

 private:
  struct TState;
  std::unique_ptr<TState> State_;
};

}  // namespace arkwell::platform
