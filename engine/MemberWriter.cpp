#include "engine/MemberWriter.h"

#include <algorithm>

#include "engine/Limits.h"

namespace arkwell {

bool TMemberWriter::Streams(std::uint64_t size) const {
  return !Compress_ && !Scramble_ && size > kStreamPiece;
}

void TMemberWriter::Commit(TMember& member) {
  if (member.Directory) OpenMember(member);  // a streamed member, opened only now
  Notify(member);
  if (member.LeftOut) return;
  if (member.Failure) std::rethrow_exception(member.Failure);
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

}  // namespace arkwell
