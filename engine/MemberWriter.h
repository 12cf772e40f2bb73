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
  // member. heldWhole: the largest member that is compressed or scrambled
  // from its bytes held whole; the pipeline's budget (kInFlightBudget) unless
  // given (tests).
  TMemberWriter(TArchiveWriter& archive, bool compress, bool scramble, TFileNotices& notices);
  TMemberWriter(TArchiveWriter& archive, bool compress, bool scramble, TFileNotices& notices,
                std::uint64_t heldWhole)
      : Archive_(archive),
        Compress_(compress),
        Scramble_(scramble),
        Notices_(notices),
        HeldWhole_(heldWhole) {}

  // Whether a member of size bytes that adds an entry is streamed: left
  // unread (opened or not) for Commit to read in pieces straight into the
  // archive, so that it is never held whole. That is a member stored as it
  // is (neither /compress nor /encrypt) and larger than one piece, or any
  // member larger than heldWhole: that one is read twice, first for its
  // CRC-32 (part of the seed) and the length of its zlib stream (whether it
  // is kept), then to write it.
  bool Streams(std::uint64_t size) const;

  // Opens the member if it is not yet, gives its notice, raises its Failure
  // if it has one, then adds it to the archive: its Data handed over, or,
  // when it still holds its File, its bytes read in pieces (the archive then
  // ends inside the member if the read fails). A failed first read of a
  // member read twice is its Failure, as a failed read of a held one is; a
  // file that reads otherwise the second time raises EInOutError once its
  // bytes are written. Raises what the notice, TArchiveWriter and the reads
  // raise.
  void Commit(TMember& member);

 private:
  // What the first of two reads found.
  struct TFirstRead {
    std::uint32_t Crc = 0;
    std::uint64_t StoredSize = 0;  // the zlib stream's length, or the size when not compressed
  };

  void Notify(const TMember& member);
  void AddInPieces(TMember& member);
  TFirstRead ReadFirst(TMember& member);
  void AddFromSecondRead(TMember& member, const TFirstRead& first);
  // Hands the member's bytes, read from its start, to take in pieces.
  template <typename TTake>
  void ReadThrough(TMember& member, TTake&& take);

  TArchiveWriter& Archive_;
  bool Compress_;
  bool Scramble_;
  TFileNotices& Notices_;
  std::uint64_t HeldWhole_;
  TBuffer Piece_;  // a streamed member's bytes on their way, reused
};

}  // namespace arkwell
