// The file system FUSE serves: the mounted tree's attributes and listings,
// and members' bytes, checked whole the first time each member is opened.
// Stored members are read at the offset asked for; compressed ones in
// pieces, through the cache.
// Every operation may run on any of the session's threads at once.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>
#include <vector>

#include <arkwell/arkwell.h>

#include "mount/MountTree.h"
#include "mount/PieceCache.h"

namespace arkwell::mount {

// Who and when every node shows: the mounting user, the archive's mtime.
struct TOwnership {
  uid_t User = 0;
  gid_t Group = 0;
  struct timespec Time = {};
};

class TOpenMember;

class TArchiveFileSystem {
 public:
  // Serves tree, made of reader, which both must outlive it; holds at most
  // cacheBytes of decoded pieces.
  TArchiveFileSystem(arkwell_reader& reader, const TMountTree& tree, TOwnership ownership,
                     std::size_t cacheBytes);
  ~TArchiveFileSystem();

  const TMountTree& Tree() const { return Tree_; }
  // The attributes of node number.
  struct stat Attributes(TNodeNumber number, const TNode& node) const;

  // Opens file node for reads: 0 and *opened, or an errno value. The member
  // is checked (length and CRC-32) the first time it is opened and the
  // verdict kept: EIO for a damaged member, now and on every later open.
  int Open(const TNode& node, TOpenMember** opened);
  // Fills out from position, within the file: 0 or an errno value.
  int Read(TOpenMember& file, std::uint64_t position, std::span<std::uint8_t> out);
  // Frees an opened file. The kernel may end a session before it releases
  // every file, so those left are freed with the file system.
  void Release(TOpenMember* file);

 private:
  enum TVerdict : std::uint8_t { kUnknown, kSound, kDamaged };

  int Verify(const TNode& node);
  TPiece ReadPiece(TOpenMember& file, std::uint64_t piece, int& error);
  TPiece DecodePiece(TOpenMember& file, std::uint64_t piece, int& error);

  arkwell_reader& Reader_;
  const TMountTree& Tree_;
  const TOwnership Ownership_;
  TPieceCache Cache_;
  std::unique_ptr<std::atomic<std::uint8_t>[]> Verdicts_;  // by member index
  std::array<std::mutex, 64> Verifying_;                   // by member index, modulo
  std::mutex OpenedLock_;
  std::unordered_map<TOpenMember*, std::unique_ptr<TOpenMember>> Opened_;
};

}  // namespace arkwell::mount
