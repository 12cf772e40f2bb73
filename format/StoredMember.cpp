/*
 * Turns a member's original bytes into the form to be stored. The constructor fixes the split into
 * parts, RunPart puts each part's result or failure in a slot of its own, and Finish, once all
 * have run, rethrows a failure or settles which bytes the buffer holds. StoreMember takes the same
 * steps on one thread.
 */
#include "format/StoredMember.h"

#include <string>

#include "format/Limits.h"
#include "platform/Errors.h"
#include "transforms/Compress.h"
#include "transforms/SCRC.h"

namespace arkwell {

TStoreInParts::TStoreInParts(TBuffer& bytes, bool compress) : Bytes_(bytes), Compress_(compress) {
  const std::size_t blocks = compress ? DeflateBlockCount(bytes.size()) : 1;
  // A count of 1 leaves Blocks_ empty and part 0 does everything; 3 blocks make 4 parts, part 1
  // deflating block 0.
  if (blocks > 1) Blocks_.resize(blocks);
  Failures_.resize(Parts());
}

void TStoreInParts::RunPartOrThrow(std::size_t index) {
  if (index > 0) {
    Blocks_[index - 1] = DeflateBlock(Bytes_, index - 1);
    return;
  }
  TCRC crc;
  crc.Update(Bytes_);
  Form_.Crc = crc.Final();
  // Compressing in place is allowed here only because no block part exists that could be reading
  // Bytes_.
  if (Compress_ && !InBlocks()) Form_.Compressed = CompressBuffer(Bytes_, false);
}

void TStoreInParts::RunPart(std::size_t index) noexcept {
  try {
    RunPartOrThrow(index);
  } catch (...) {
    Failures_[index] = std::current_exception();
  }
}

TStoredForm TStoreInParts::Complete() {
  for (const std::exception_ptr& failure : Failures_) {
    if (failure) std::rethrow_exception(failure);
  }
  // Keep-if-shorter, as for a stream made whole. Every block has been
  // deflated, so the stream may overwrite the bytes read.
  if (InBlocks() && JoinedStreamLength(Blocks_) < Bytes_.size()) {
    JoinDeflatedBlocks(Blocks_, Bytes_);
    Form_.Compressed = true;
  }
  return Form_;
}

TStoredForm TStoreInParts::Finish() {
  // The blocks go as soon as the stream is made, or refused, or not kept.
  try {
    const TStoredForm form = Complete();
    Blocks_ = {};
    return form;
  } catch (...) {
    Blocks_ = {};
    throw;
  }
}

TStoredMember StoreMember(TBuffer bytes, bool compress) {
  if (bytes.size() >= kMemberSizeLimit) {
    throw MemberTooLarge("the member", bytes.size());
  }
  TStoredMember member;
  member.OriginalSize = static_cast<std::uint32_t>(bytes.size());
  TStoreInParts parts(bytes, compress);
  for (std::size_t part = 0; part < parts.Parts(); ++part) parts.RunPart(part);
  const TStoredForm form = parts.Finish();
  // Moved only after Finish, because parts works on bytes by reference.
  member.Bytes = std::move(bytes);
  member.Crc = form.Crc;
  member.Compressed = form.Compressed;
  return member;
}

}  // namespace arkwell
