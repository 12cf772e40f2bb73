#include "archiver/MemberWriter.h"

#include <algorithm>

#include "platform/ConsoleText.h"
#include "platform/Platform.h"

namespace arkwell {

namespace {

// Large enough that a read and a write each move a good share of a
// megabyte, small enough to stay in the processor's cache between them.
constexpr std::size_t kStreamPiece = 256 * 1024;

}  // namespace

bool TMemberWriter::Streams(std::uint64_t size) const {
  return !Compress_ && !Scramble_ && size > kStreamPiece;
}

void TMemberWriter::Commit(TMember& member) {
  if (member.Directory) OpenMember(member);  // a streamed member, opened only now
  if (!member.StoredName.empty()) platform::WriteLine(ConsoleText(member.StoredName));
  if (!member.Warning.empty()) {
    platform::WriteLine(ConsoleText(member.Warning));
    ++(member.StoredName.empty() ? DirectoriesLeftOut_ : FilesLeftOut_);
    return;
  }
  if (member.Failure) std::rethrow_exception(member.Failure);
  if (member.File) {
    AddInPieces(member);
    return;
  }
  TStoredMember stored{std::move(member.Data), member.OriginalSize, member.Crc, member.Compressed};
  Archive_.Add(member.StoredName, stored, Scramble_);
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
