/*
 * Splits a member's digest into parts that keep their results apart, and changes the member's
 * fields only at the end. The exception is a member compressed whole, whose single part may
 * replace the data itself.
 */
#include "archiver/MemberDigest.h"

#include "transforms/Compress.h"
#include "transforms/SCRC.h"

namespace arkwell {

TMemberDigest::TMemberDigest(TMember& member, bool compress)
    : Member_(member), Compress_(compress) {
  const std::size_t blocks = compress ? DeflateBlockCount(member.Data.size()) : 1;
  if (blocks > 1) Blocks_.resize(blocks);
  // Sized after Blocks_, because Parts() counts the blocks.
  Failures_.resize(Parts());
}

void TMemberDigest::RunPartOrThrow(std::size_t index) {
  // Part numbers are one ahead of block numbers: part 3 deflates block 2.
  if (index > 0) {
    Blocks_[index - 1] = DeflateBlock(Member_.Data, index - 1);
    return;
  }
  TCRC crc;
  crc.Reset();
  crc.Update(Member_.Data);
  Crc_ = crc.Final();
  // Comes after the CRC-32, which must cover the original bytes.
  if (Compress_ && !InBlocks()) CompressedWhole_ = CompressBuffer(Member_.Data, false);
}

void TMemberDigest::RunPart(std::size_t index) noexcept {
  try {
    RunPartOrThrow(index);
  } catch (...) {
    Failures_[index] = std::current_exception();
  }
}

void TMemberDigest::Complete() {
  for (const std::exception_ptr& failure : Failures_) {
    if (failure) std::rethrow_exception(failure);
  }
  Member_.Crc = Crc_;
  Member_.Compressed = CompressedWhole_;
  // Keep-if-shorter, as for a stream made whole. Every block has been
  // deflated, so the stream may overwrite the bytes read.
  if (InBlocks() && JoinedStreamLength(Blocks_) < Member_.Data.size()) {
    JoinDeflatedBlocks(Blocks_, Member_.Data);
    Member_.Compressed = true;
  }
}

void TMemberDigest::Finish() noexcept {
  try {
    Complete();
  } catch (...) {
    Member_.Data = TBuffer();
    Member_.Failure = std::current_exception();
  }
  // Releases the separate block streams on success and failure alike.
  Blocks_ = {};
}

}  // namespace arkwell
