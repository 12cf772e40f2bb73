#include "engine/ParallelPipeline.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>

#include "engine/Limits.h"
#include "engine/MemberDigest.h"
#include "format/Limits.h"
#include "transforms/BlockCompress.h"

namespace arkwell {

// One member in flight.
class TParallelPipeline::TItem final : public TOrderedItem {
 public:
  TItem(TParallelPipeline& pipeline, TMember member)
      : Member(std::move(member)), Pipeline_(pipeline) {}

  // A member up to one deflate block: opened, read and digested in one go.
  THeld Work() noexcept override {
    if (Member.Directory) OpenMember(Member);
    if (Member.File) ReadMember(Member);
    DigestMember(Member, Pipeline_.Compress_);
    return Held();
  }
  void Finish() override { Pipeline_.Writer_.Commit(Member); }

  // What a digested member holds: its stored bytes alone.
  THeld Held() const { return {kMemberOverhead + Member.StoredName.size() + Member.Data.size()}; }

  TMember Member;
  std::optional<TMemberDigest> Digest;  // of a member digested in parts
  std::atomic<std::size_t> PartsLeft = 0;
  std::exception_ptr ReadFailure;  // of a member read part by part on the walk's thread

 private:
  TParallelPipeline& Pipeline_;
};

TParallelPipeline::TParallelPipeline(TMemberWriter& writer, bool compress, TScheduler& scheduler,
                                     std::size_t budget)
    : Writer_(writer),
      Compress_(compress),
      Run_(scheduler,
           TRunLimits{budget, kPendingHeldDirectories, kReadBatchBytes, kReadBatchMembers}) {}

std::size_t TParallelPipeline::ChargeOf(std::uint64_t size, std::size_t nameLength,
                                        bool streamed) const {
  if (streamed) return kMemberOverhead + nameLength;
  // Nothing at or above the member limit is ever read.
  const std::uint64_t read = std::min(size, kMemberSizeLimit);
  return kMemberOverhead + nameLength + static_cast<std::size_t>(read * (Compress_ ? 2 : 1));
}

void TParallelPipeline::Admit(std::uint64_t size) {
  Run_.Admit({ChargeOf(size, 0, Writer_.Streams(size)), kNewDescriptor});
}

void TParallelPipeline::Add(TMember member) {
  const bool unread = member.Directory || member.File;
  const std::uint64_t size = unread ? member.OriginalSize : member.Data.size();
  const bool streamed = unread && Writer_.Streams(size);
  const bool small = size <= kSmallMember;
  const std::size_t charge = ChargeOf(size, member.StoredName.size(), streamed);
  Run_.Admit({charge, nullptr});
  // Read on this thread below, its blocks digested as they come in.
  if (unread && !streamed && !small && member.Directory) OpenMember(member);
  const bool readHere = unread && !streamed && !small && member.File;
  if (readHere) {
    try {
      SizeForReading(member);
    } catch (...) {
      member.Failure = std::current_exception();
      member.File.reset();
    }
  }
  // A failure found so far ends the walk here, as in the one-thread run.
  bool failed = member.Failure != nullptr;
  auto owned = std::make_unique<TItem>(*this, std::move(member));
  TItem& item = *owned;
  // What it holds for its file until it is read: its directory's opener or
  // the file itself.
  const void* holds = nullptr;
  if (item.Member.Directory) {
    holds = item.Member.Directory->Identity();
  } else if (item.Member.File && !readHere) {
    holds = &item;
  }

  if (item.Member.Adds() && !streamed && small) {
    Run_.Add(std::move(owned), {charge, holds}, TItemWork::Batched, size + kMemberOverhead);
    return;
  }
  const bool inParts = item.Member.Adds() && !streamed;
  // A streamed member keeps what it holds until its commit has read it.
  Run_.Add(std::move(owned), {charge, holds}, inParts ? TItemWork::Elsewhere : TItemWork::None);
  if (inParts) {
    if (item.Member.File) {
      failed = ReadInParts(item);
    } else {
      StartParts(item);
    }
  }
  // Its commit raises, if an earlier one has not.
  if (failed) Run_.Drain();
  Run_.RaiseIfFailed();
}

void TParallelPipeline::Finish() {
  Run_.Drain();
}

void TParallelPipeline::SubmitPart(TItem& item, std::size_t part) {
  Run_.Submit([this, &item, part] {
    item.Digest->RunPart(part);
    PartDone(item);
  });
}

void TParallelPipeline::StartParts(TItem& item) {
  TMemberDigest& digest = item.Digest.emplace(item.Member, Compress_);
  // Counted once: the last part to end completes the digest, which may
  // happen before this loop is over.
  const std::size_t parts = digest.Parts();
  item.PartsLeft.store(parts, std::memory_order_relaxed);
  for (std::size_t part = 0; part < parts; ++part) SubmitPart(item, part);
}

bool TParallelPipeline::ReadInParts(TItem& item) {
  TMember& member = item.Member;
  TMemberDigest& digest = item.Digest.emplace(member, Compress_);
  const std::size_t parts = digest.Parts();
  // One count more, the reader's own: the digest cannot end before the last
  // part is handed out, or before a failed read has been noted.
  item.PartsLeft.store(parts + 1, std::memory_order_relaxed);
  const std::uint64_t size = member.Data.size();
  std::size_t submitted = 0;
  try {
    // Each block is handed out as soon as its bytes are in (the bytes before
    // it, its dictionary, came first); the CRC-32, part 0, once all are.
    for (std::uint64_t done = 0, block = 0; done < size; ++block) {
      const std::size_t length =
          static_cast<std::size_t>(std::min<std::uint64_t>(kDeflateBlockSize, size - done));
      member.File->ReadPart(std::span(member.Data).subspan(done, length), done, size);
      done += length;
      if (parts > 1) SubmitPart(item, 1 + block), ++submitted;
    }
    member.File->Close();
    member.File.reset();
    SubmitPart(item, 0), ++submitted;
  } catch (...) {
    item.ReadFailure = std::current_exception();
    member.File.reset();
    item.PartsLeft.fetch_sub(parts - submitted, std::memory_order_acq_rel);
  }
  // Once its last part is done the item may be committed and gone.
  const bool failed = item.ReadFailure != nullptr;
  PartDone(item);
  return failed;
}

void TParallelPipeline::PartDone(TItem& item) noexcept {
  // The last part to end sees every other part's effects (acq_rel) and
  // completes the member.
  if (item.PartsLeft.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (item.ReadFailure) {
    item.Member.Failure = item.ReadFailure;
    item.Member.Data = TBuffer();
  } else {
    item.Digest->Finish();
  }
  Run_.Worked(item, item.Held());
}

}  // namespace arkwell
