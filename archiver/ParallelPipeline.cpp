#include "archiver/ParallelPipeline.h"

#include <algorithm>
#include <atomic>
#include <optional>

#include "archiver/MemberDigest.h"
#include "format/Limits.h"

namespace arkwell {

namespace {

// What a member costs in flight besides its bytes and its name (entry,
// task), so that a run of empty files is bounded too.
constexpr std::size_t kMemberOverhead = 1024;

// Below this size a CRC-32 alone (about 3.6 GB/s here) costs less than
// handing the member to a worker (about 10 us), so it is taken on the
// walk's thread.
constexpr std::size_t kHandOverSize = 64 * 1024;

// Members below this size are handed over in batches of about this many
// bytes: enough to pay for a worker's wake-up, few enough to keep every
// worker busy on a tree of small files.
constexpr std::size_t kBatchBytes = 64 * 1024;

}  // namespace

struct TParallelPipeline::TSlot {
  TMember Member;
  std::size_t Charge = 0;
  std::optional<TMemberDigest> Digest;
  std::atomic<std::size_t> PartsLeft = 0;
  bool Digested = false;  // guarded by Mutex_
};

TParallelPipeline::TParallelPipeline(TMemberWriter& writer, bool compress, unsigned workers,
                                     std::size_t budget)
    : Writer_(writer), Compress_(compress), Budget_(budget), Pool_(workers) {}

TParallelPipeline::~TParallelPipeline() = default;

std::size_t TParallelPipeline::ChargeOf(std::uint64_t size, std::size_t nameLength) const {
  // Nothing at or above the member limit is ever read.
  const std::uint64_t read = std::min(size, kMemberSizeLimit);
  return kMemberOverhead + nameLength + static_cast<std::size_t>(read * (Compress_ ? 2 : 1));
}

void TParallelPipeline::MakeRoomFor(std::size_t charge) {
  while (!InFlight_.empty() && Charged_ + charge > Budget_) CommitHead();
}

void TParallelPipeline::Admit(std::uint64_t size) {
  MakeRoomFor(ChargeOf(size, 0));
}

void TParallelPipeline::Add(TMember member) {
  const bool failed = member.Failure != nullptr;
  const std::size_t charge = ChargeOf(member.Data.size(), member.StoredName.size());
  MakeRoomFor(charge);

  auto slot = std::make_unique<TSlot>();
  slot->Member = std::move(member);
  slot->Charge = charge;
  TSlot& added = *slot;
  InFlight_.push_back(std::move(slot));
  Charged_ += charge;
  Start(added);

  if (failed) {
    Finish();  // raises at the failed member at the latest
  } else {
    CommitDigested();
  }
}

void TParallelPipeline::Finish() {
  while (!InFlight_.empty()) CommitHead();
}

void TParallelPipeline::Start(TSlot& slot) {
  if (!slot.Member.Adds() || (!Compress_ && slot.Member.Data.size() < kHandOverSize)) {
    DigestMember(slot.Member, Compress_);
    slot.Digested = true;  // no worker has seen it yet
    return;
  }
  TMemberDigest& digest = slot.Digest.emplace(slot.Member, Compress_);
  // Counted once: the last part to end completes the digest, which may
  // happen before this loop is over.
  const std::size_t parts = digest.Parts();
  slot.PartsLeft.store(parts, std::memory_order_relaxed);
  if (parts == 1 && slot.Member.Data.size() < kBatchBytes) {
    Batch_.push_back(&slot);
    BatchBytes_ += slot.Member.Data.size() + kMemberOverhead;
    if (BatchBytes_ >= kBatchBytes) HandOverBatch();
    return;
  }
  for (std::size_t part = 0; part < parts; ++part) {
    Pool_.Submit([this, &slot, part] {
      slot.Digest->RunPart(part);
      PartDone(slot);
    });
  }
}

void TParallelPipeline::HandOverBatch() {
  Pool_.Submit([this, batch = std::move(Batch_)] {
    for (TSlot* slot : batch) {
      slot->Digest->RunPart(0);
      PartDone(*slot);
    }
  });
  Batch_.clear();
  BatchBytes_ = 0;
}

void TParallelPipeline::PartDone(TSlot& slot) noexcept {
  // The last part to end sees every other part's effects (acq_rel) and
  // completes the member.
  if (slot.PartsLeft.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  slot.Digest->Finish();
  {
    std::lock_guard lock(Mutex_);
    slot.Digested = true;
  }
  Digested_.notify_one();
}

bool TParallelPipeline::HeadDigested() {
  std::lock_guard lock(Mutex_);
  return InFlight_.front()->Digested;
}

void TParallelPipeline::CommitHead() {
  if (!Batch_.empty()) HandOverBatch();  // the head may be in it
  {
    std::unique_lock lock(Mutex_);
    TSlot& head = *InFlight_.front();
    Digested_.wait(lock, [&head] { return head.Digested; });
  }
  std::unique_ptr<TSlot> head = std::move(InFlight_.front());
  InFlight_.pop_front();
  Charged_ -= head->Charge;
  Writer_.Commit(head->Member);
}

void TParallelPipeline::CommitDigested() {
  while (!InFlight_.empty() && HeadDigested()) CommitHead();
}

}  // namespace arkwell
