/*
 * Commit takes one member to the archive by one of three routes: bytes already held are handed
 * over whole, a plain streamed file is copied in one pass, and a compressed or scrambled one is
 * read twice. The first read finds the CRC and the stored length, the second writes the member and
 * checks that both still agree. A member left out or failed by the time of its notice is reported
 * and adds nothing to the archive. The streamed routes share the buffer Piece_.
 */
#include "engine/MemberWriter.h"

#include <algorithm>
#include <optional>

#include "engine/Limits.h"
#include "platform/Errors.h"
#include "transforms/BlockStream.h"
#include "transforms/SCRC.h"

namespace arkwell {

TMemberWriter::TMemberWriter(TArchiveWriter& archive, bool compress, bool scramble,
                             TFileNotices& notices)
    : TMemberWriter(archive, compress, scramble, notices, kInFlightBudget) {}

bool TMemberWriter::Streams(std::uint64_t size) const {
  // A size equal to the limit is still held whole; one byte more is streamed.
  if (!Compress_ && !Scramble_) return size > kStreamPiece;
  return size > HeldWhole_;
}

void TMemberWriter::Commit(TMember& member) {
  if (member.Directory) OpenMember(member);  // a streamed member, opened only now
  std::optional<TFirstRead> first;
  // Comes before the notice, so that a first read that fails is reported as Failed and raised
  // while the archive holds nothing of the member.
  if (member.File && (Compress_ || Scramble_)) first = ReadFirst(member);
  Notify(member);
  if (member.LeftOut) return;
  if (member.Failure) std::rethrow_exception(member.Failure);
  if (first) {
    AddFromSecondRead(member, *first);
    return;
  }
  if (member.File) {
    AddInPieces(member);
    return;
  }
  TStoredMember stored{std::move(member.Data), member.OriginalSize, member.Crc, member.Compressed};
  Archive_.Add(member.StoredName, stored, Scramble_);
}

void TMemberWriter::Notify(const TMember& member) {
  TFileNotice notice;
  notice.StoredName = member.StoredName;
  if (member.LeftOut) {
    notice.Outcome = member.LeftOut->Why;
    notice.DiskPath = member.LeftOut->DiskPath;
    if (notice.Outcome == TFileOutcome::NotOpened)
      notice.OpenFailure = &member.LeftOut->OpenFailure;
  } else if (member.Failure) {
    notice.Outcome = TFileOutcome::Failed;
  }
  Notices_.Notice(notice);
}

void TMemberWriter::AddInPieces(TMember& member) {
  Piece_.resize(kStreamPiece);
  Archive_.BeginMember(member.StoredName, member.OriginalSize);
  // The last piece is cut to what remains: a member of two pieces and 10 bytes is read as two full
  // pieces and one of 10. An empty member skips the loop and gets an entry without bytes.
  for (std::uint64_t done = 0; done < member.OriginalSize;) {
    const std::span<std::uint8_t> piece = std::span(Piece_).first(static_cast<std::size_t>(
        std::min<std::uint64_t>(kStreamPiece, member.OriginalSize - done)));
    member.File->ReadPart(piece, done, member.OriginalSize);
    Archive_.AppendToMember(piece);
    done += piece.size();
  }
  member.File->Close();
  member.File.reset();
  Archive_.EndMember();
}

template <typename TTake>
void TMemberWriter::ReadThrough(TMember& member, TTake&& take) {
  Piece_.resize(kStreamPiece);
  // Needed for the second read, since the first leaves the file at its end.
  member.File->SeekToStart();
  for (std::uint64_t done = 0; done < member.OriginalSize;) {
    const std::span<std::uint8_t> piece = std::span(Piece_).first(static_cast<std::size_t>(
        std::min<std::uint64_t>(kStreamPiece, member.OriginalSize - done)));
    member.File->ReadPart(piece, done, member.OriginalSize);
    take(piece);
    done += piece.size();
  }
}

TMemberWriter::TFirstRead TMemberWriter::ReadFirst(TMember& member) {
  // StoredSize starts as the full size, so without compression it is never shorter and the second
  // read takes an uncompressed route.
  TFirstRead first{0, member.OriginalSize};
  try {
    TCRC crc;
    std::optional<TBlockStream> measure;
    // The compressed bytes are thrown away here; only the length of the stream is wanted.
    if (Compress_) measure.emplace(member.OriginalSize, [](std::span<const std::uint8_t>) {});
    ReadThrough(member, [&](std::span<std::uint8_t> piece) {
      crc.Update(piece);
      if (measure) measure->Feed(piece);
    });
    first.Crc = crc.Final();
    if (measure) {
      measure->End();
      // A stream that grew is capped: 1,050 bytes for a member of 1,000 count as 1,000, which
      // makes the second read store it uncompressed.
      first.StoredSize = std::min<std::uint64_t>(measure->Length(), member.OriginalSize);
    }
  } catch (...) {
    // As a failed read of a member held whole: its notice, then the error.
    member.Failure = std::current_exception();
    // Commit rethrows the Failure before it looks at the result, so the half-filled TFirstRead
    // returned below is not used.
    member.File.reset();
  }
  return first;
}

void TMemberWriter::AddFromSecondRead(TMember& member, const TFirstRead& first) {
  // The zlib stream is kept only where strictly shorter, as for a held member.
  const bool compressed = first.StoredSize < member.OriginalSize;
  TCRC again;
  bool otherLength = false;
  if (compressed) {
    // The entry is begun with its stored length and CRC, both needed before the first byte is
    // written; this is why the file was read once already.
    Archive_.BeginPreparedMember(member.StoredName, member.OriginalSize,
                                 static_cast<std::uint32_t>(first.StoredSize), first.Crc,
                                 Scramble_);
    TBuffer out;
    TBlockStream stream(member.OriginalSize, [&](std::span<const std::uint8_t> bytes) {
      out.assign(bytes.begin(), bytes.end());
      // Past the first read's length the bytes changed; checked below.
      if (stream.Length() + out.size() <= first.StoredSize) Archive_.AppendToPreparedMember(out);
    });
    ReadThrough(member, [&](std::span<std::uint8_t> piece) {
      again.Update(piece);
      stream.Feed(piece);
    });
    stream.End();
    // A stream of another length shows that the file changed even though too long a one was cut
    // off above.
    otherLength = stream.Length() != first.StoredSize;
  } else if (Scramble_) {
    Archive_.BeginScrambledMember(member.StoredName, member.OriginalSize, first.Crc);
    ReadThrough(member, [&](std::span<std::uint8_t> piece) {
      again.Update(piece);
      Archive_.AppendToScrambledMember(piece);
    });
  } else {
    Archive_.BeginMember(member.StoredName, member.OriginalSize);
    ReadThrough(member, [&](std::span<std::uint8_t> piece) {
      again.Update(piece);
      Archive_.AppendToMember(piece);
    });
  }
  // Checked before EndMember, which would raise it as a fault of the writer.
  if (otherLength || again.Final() != first.Crc) {
    throw EInOutError("read", member.File->Path(), EInOutError::kShortTransferCode,
                      "the file changed between its two reads");
  }
  member.File->Close();
  member.File.reset();
  Archive_.EndMember();
}

}  // namespace arkwell
