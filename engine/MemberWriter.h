// Commits members to the archive in walk order, each after its notice.
#pragma once

#include <cstdint>

#include "engine/FileNotice.h"
#include "engine/Member.h"
#include "format/ArchiveWriter.h"

namespace arkwell {

class TMemberWriter {
 public:
  // archive and notices: not owned; they must outlive the member writer.
  // compress and scramble: the run's /compress and /encrypt, for every
  // member.
  TMemberWriter(TArchiveWriter& archive, bool compress, bool scramble, TFileNotices& notices)
      : Archive_(archive), Compress_(compress), Scramble_(scramble), Notices_(notices) {}

  // Whether a member of size bytes that adds an entry is streamed: left
  // unread (opened or not) for Commit to read in pieces straight into the
  // archive, so that it is never held whole. That is a member stored as
  // it is (neither /compress nor /encrypt: its seed would need the CRC-32
  // before its first byte) and larger than one piece.
  bool Streams(std::uint64_t size) const;

  // Opens the member if it is not yet, gives its notice, raises its Failure
  // if it has one, then adds it to the archive:
  // its Data handed over, or, when it still holds its File, its bytes read in
  // pieces (the archive then ends
  // inside the member if the read fails). Raises what the notice,
  // TArchiveWriter and the read raise.
  void Commit(TMember& member);

 private:
  void Notify(const TMember& member);
  void AddInPieces(TMember& member);

  TArchiveWriter& Archive_;
  bool Compress_;
  bool Scramble_;
  TFileNotices& Notices_;
  TBuffer Piece_;  // a streamed member's bytes on their way, reused
};

}  // namespace arkwell
