#include "engine/ParallelPipeline.h"

#include <algorithm>
#include <atomic>
#include <optional>

#include "engine/Limits.h"
#include "engine/MemberDigest.h"
#include "format/Limits.h"
#include "transforms/BlockCompress.h"

namespace arkwell {

struct TParallelPipeline::TSlot {
  TMember Member;
  std::size_t Charge = 0;               // guarded by Mutex_ once in flight
  std::optional<TMemberDigest> Digest;  // for members read on the walk's thread
  std::atomic<std::size_t> PartsLeft = 0;
  std::exception_ptr ReadFailure;  // of a member read part by part on the walk's thread
  // Guarded by Mutex_ once the slot is in flight:
  // What it holds for its file until it is read: its directory's opener or
  // the file itself, counted in Held_; null once read.
  const void* Holds = nullptr;
  bool Digested = false;
};

TParallelPipeline::TParallelPipeline(TMemberWriter& writer, bool compress, unsigned workers,
                                     std::size_t budget)
    : Writer_(writer), Compress_(compress), Budget_(budget), Pool_(workers), Committer_([this] {
        CommitInOrder();
      }) {}

TParallelPipeline::~TParallelPipeline() {
  {
    std::lock_guard lock(Mutex_);
    Stopping_ = true;
  }
  HeadReady_.notify_all();
  Committer_.join();
}

std::size_t TParallelPipeline::ChargeOf(std::uint64_t size, std::size_t nameLength,
                                        bool streamed) const {
  if (streamed) return kMemberOverhead + nameLength;
  // Nothing at or above the member limit is ever read.
  const std::uint64_t read = std::min(size, kMemberSizeLimit);
  return kMemberOverhead + nameLength + static_cast<std::size_t>(read * (Compress_ ? 2 : 1));
}

void TParallelPipeline::RaiseIfFailed() const {
  if (Failure_) std::rethrow_exception(Failure_);
}

void TParallelPipeline::WaitForRoom(std::size_t charge, bool opensFile) {
  TLock lock(Mutex_);
  // Once the open files have run out, the walk waits until half of them are
  // free again rather than taking up each one as it comes.
  const bool filesOut = opensFile && Held_.size() + BatchHeld_ >= kPendingHeldDirectories;
  const auto room = [&] {
    if (Failure_) return true;
    const bool empty = Added_ == Committed_ && Batch_.empty();
    return (empty || Charged_ + BatchCharge_ + charge <= Budget_) &&
           (!filesOut || Held_.size() + BatchHeld_ <= kPendingHeldDirectories / 2);
  };
  if (!room()) {
    // What is waited for may be in the batch.
    lock.unlock();
    HandOverBatch();
    lock.lock();
    Progress_.wait(lock, room);
  }
  RaiseIfFailed();
}

void TParallelPipeline::Admit(std::uint64_t size) {
  WaitForRoom(ChargeOf(size, 0, Writer_.Streams(size)), true);
}

void TParallelPipeline::Add(TMember member) {
  const bool unread = member.Directory || member.File;
  const std::uint64_t size = unread ? member.OriginalSize : member.Data.size();
  const bool streamed = unread && Writer_.Streams(size);
  const bool small = size <= kSmallMember;
  auto slot = std::make_unique<TSlot>();
  slot->Charge = ChargeOf(size, member.StoredName.size(), streamed);
  WaitForRoom(slot->Charge, false);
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
  slot->Member = std::move(member);
  if (slot->Member.Directory) {
    slot->Holds = slot->Member.Directory->Identity();
  } else if (slot->Member.File && !readHere) {
    slot->Holds = slot.get();
  }
  TSlot& added = *slot;

  if (added.Member.Adds() && !streamed && small) {
    BatchCharge_ += added.Charge;
    // Members of one directory come one after another: a change of what is
    // held bounds the directories added.
    if (added.Holds != nullptr && added.Holds != BatchLastHeld_) ++BatchHeld_;
    BatchLastHeld_ = added.Holds;
    BatchBytes_ += size + kMemberOverhead;
    Batch_.push_back(std::move(slot));
    if (BatchBytes_ >= kReadBatchBytes || Batch_.size() >= kReadBatchMembers) HandOverBatch();
    return;
  }
  HandOverBatch();  // it comes first in walk order
  const bool inParts = added.Member.Adds() && !streamed;
  TLock lock(Mutex_);
  added.Digested = !inParts;
  if (added.Holds != nullptr) ++Held_[added.Holds];
  Charged_ += added.Charge;
  ++Added_;
  InFlight_.push_back(std::move(slot));
  // Otherwise the digest's last part wakes the committing thread.
  if (added.Digested && InFlight_.front().get() == &added) HeadReady_.notify_one();
  if (inParts) {
    lock.unlock();
    if (added.Member.File) {
      failed = ReadInParts(added);
    } else {
      StartParts(added);
    }
    lock.lock();
  }
  // Its commit raises, if an earlier one has not.
  if (failed) Progress_.wait(lock, [this] { return Failure_ != nullptr; });
  RaiseIfFailed();
}

void TParallelPipeline::Finish() {
  HandOverBatch();
  TLock lock(Mutex_);
  Progress_.wait(lock, [this] { return Failure_ || Added_ == Committed_; });
  RaiseIfFailed();
}

void TParallelPipeline::HandOverBatch() {
  if (Batch_.empty()) return;
  std::vector<TSlot*> work;
  work.reserve(Batch_.size());
  {
    std::lock_guard lock(Mutex_);
    for (std::unique_ptr<TSlot>& slot : Batch_) {
      work.push_back(slot.get());
      InFlight_.push_back(std::move(slot));
    }
    Charged_ += BatchCharge_;
    for (const TSlot* slot : work) {
      if (slot->Holds != nullptr) ++Held_[slot->Holds];
    }
    Added_ += work.size();
  }
  Batch_.clear();
  BatchCharge_ = BatchHeld_ = BatchBytes_ = 0;
  BatchLastHeld_ = nullptr;
  Pool_.Submit([this, work = std::move(work)] { ReadAndDigest(work); });
}

void TParallelPipeline::ReadAndDigest(const std::vector<TSlot*>& batch) noexcept {
  for (TSlot* slot : batch) {
    if (slot->Member.Directory) OpenMember(slot->Member);
    if (slot->Member.File) ReadMember(slot->Member);
    DigestMember(slot->Member, Compress_);
  }
  // One wake-up a batch: the committing thread then commits the batch in one
  // go rather than waiting for each member in turn.
  bool head = false;
  {
    std::lock_guard lock(Mutex_);
    for (TSlot* slot : batch) {
      if (slot->Holds != nullptr) {
        Release(slot->Holds);
        slot->Holds = nullptr;
      }
      Settle(*slot);
      slot->Digested = true;
    }
    head = InFlight_.front()->Digested;
  }
  if (head) HeadReady_.notify_one();
  Progress_.notify_one();
}

void TParallelPipeline::Settle(TSlot& slot) {
  // What a digested member holds: its stored bytes alone, the bytes read
  // and their stream being charged as long as both may be held.
  const std::size_t held =
      kMemberOverhead + slot.Member.StoredName.size() + slot.Member.Data.size();
  if (held >= slot.Charge) return;
  Charged_ -= slot.Charge - held;
  slot.Charge = held;
}

void TParallelPipeline::Release(const void* held) {
  auto found = Held_.find(held);
  if (--found->second == 0) Held_.erase(found);
}

void TParallelPipeline::StartParts(TSlot& slot) {
  TMemberDigest& digest = slot.Digest.emplace(slot.Member, Compress_);
  // Counted once: the last part to end completes the digest, which may
  // happen before this loop is over.
  const std::size_t parts = digest.Parts();
  slot.PartsLeft.store(parts, std::memory_order_relaxed);
  for (std::size_t part = 0; part < parts; ++part) SubmitPart(slot, part);
}

void TParallelPipeline::SubmitPart(TSlot& slot, std::size_t part) {
  Pool_.Submit([this, &slot, part] {
    slot.Digest->RunPart(part);
    PartDone(slot);
  });
}

bool TParallelPipeline::ReadInParts(TSlot& slot) {
  TMember& member = slot.Member;
  TMemberDigest& digest = slot.Digest.emplace(member, Compress_);
  const std::size_t parts = digest.Parts();
  // One count more, the reader's own: the digest cannot end before the last
  // part is handed out, or before a failed read has been noted.
  slot.PartsLeft.store(parts + 1, std::memory_order_relaxed);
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
      if (parts > 1) SubmitPart(slot, 1 + block), ++submitted;
    }
    member.File->Close();
    member.File.reset();
    SubmitPart(slot, 0), ++submitted;
  } catch (...) {
    slot.ReadFailure = std::current_exception();
    member.File.reset();
    slot.PartsLeft.fetch_sub(parts - submitted, std::memory_order_acq_rel);
  }
  // Once its last part is done the slot may be committed and gone.
  const bool failed = slot.ReadFailure != nullptr;
  PartDone(slot);
  return failed;
}

void TParallelPipeline::PartDone(TSlot& slot) noexcept {
  // The last part to end sees every other part's effects (acq_rel) and
  // completes the member.
  if (slot.PartsLeft.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (slot.ReadFailure) {
    slot.Member.Failure = slot.ReadFailure;
    slot.Member.Data = TBuffer();
  } else {
    slot.Digest->Finish();
  }
  bool head = false;
  {
    std::lock_guard lock(Mutex_);
    Settle(slot);
    slot.Digested = true;
    head = InFlight_.front().get() == &slot;
  }
  if (head) HeadReady_.notify_one();
  Progress_.notify_one();
}

void TParallelPipeline::CommitInOrder() noexcept {
  TLock lock(Mutex_);
  for (;;) {
    if (Stopping_) return;
    if (InFlight_.empty() || !InFlight_.front()->Digested) {
      HeadReady_.wait(lock);
      continue;
    }
    std::unique_ptr<TSlot> head = std::move(InFlight_.front());
    InFlight_.pop_front();
    lock.unlock();
    std::exception_ptr failure;
    try {
      Writer_.Commit(head->Member);
    } catch (...) {
      failure = std::current_exception();
    }
    const std::size_t charge = head->Charge;
    const void* held = head->Holds;  // a streamed member's, read by its commit
    head.reset();
    lock.lock();
    Charged_ -= charge;
    if (held != nullptr) Release(held);
    ++Committed_;
    Failure_ = failure;
    Progress_.notify_all();
    if (failure) return;
  }
}

}  // namespace arkwell
