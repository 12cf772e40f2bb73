// Commits members to the archive in walk order, with their console lines.
#pragma once

#include <cstdint>

#include "archiver/Member.h"
#include "format/ArchiveWriter.h"

namespace arkwell {

class TMemberWriter {
 public:
  // archive: not owned; it must outlive the member writer. compress and
  // scramble: the run's /compress and /encrypt, for every member.
  TMemberWriter(TArchiveWriter& archive, bool compress, bool scramble)
      : Archive_(archive), Compress_(compress), Scramble_(scramble) {}

  // Whether a member of size bytes that adds an entry is streamed: left
  // unread (opened or not) for Commit to read in pieces straight into the
  // archive, so that it is never held whole. That is a member stored as
  // it is (neither /compress nor /encrypt: its seed would need the CRC-32
  // before its first byte) and larger than one piece.
  bool Streams(std::uint64_t size) const;

  // Opens the member if it is not yet, prints its progress line (and
  // warning), raises its Failure if it has one, then adds it to the archive:
  // its Data handed over, or, when it still holds its File, its bytes read in
  // pieces (the archive then ends
  // inside the member if the read fails). Raises what TArchiveWriter and the
  // read raise.
  void Commit(TMember& member);

  // Members committed with a warning so far: files, and directories left out
  // whole (bare warnings). Read on the committing thread, or after the last
  // commit.
  std::uint64_t FilesLeftOut() const { return FilesLeftOut_; }
  std::uint64_t DirectoriesLeftOut() const { return DirectoriesLeftOut_; }

 private:
  void AddInPieces(TMember& member);

  TArchiveWriter& Archive_;
  bool Compress_;
  bool Scramble_;
  TBuffer Piece_;  // a streamed member's bytes on their way, reused
  std::uint64_t FilesLeftOut_ = 0;
  std::uint64_t DirectoriesLeftOut_ = 0;
};

}  // namespace arkwell
