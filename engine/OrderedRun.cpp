/*
 * Runs items on the scheduler's workers but finishes them strictly in the order they were added.
 * The caller's thread adds items to InFlight_ and gathers them in Batch_, which HandOver submits
 * as one task; workers then settle the results, and a single posted commit finishes items from the
 * head for as long as the head is worked. Charges for bytes and descriptors hold the caller back
 * until there is room. Mutex_ guards the stages, charges and InFlight_, while Batch_ belongs to
 * the caller's thread alone. The first failed Finish cancels the rest and is raised on the
 * caller's thread.
 */
#include "engine/OrderedRun.h"

#include <algorithm>

namespace arkwell {

TOrderedRun::TOrderedRun(TScheduler& scheduler, TRunLimits limits)
    : Scheduler_(scheduler), Limits_(limits), Group_(scheduler) {}

TOrderedRun::~TOrderedRun() {
  {
    std::lock_guard lock(Mutex_);
    Cancelled_.store(true, std::memory_order_relaxed);
    // The gathered items were never handed over: theirs is the caller's
    // thread, which is here.
    for (TOrderedItem* item : Batch_) item->Stage_ = TItemStage::Cancelled;
  }
  Group_.Cancel();
  // The submitted tasks use this object, so it must not go away before they have ended.
  Group_.Wait();
}

void TOrderedRun::RaiseIfFailedLocked() const {
  if (Failure_) std::rethrow_exception(Failure_);
}

void TOrderedRun::RaiseIfFailed() {
  std::lock_guard lock(Mutex_);
  RaiseIfFailedLocked();
}

bool TOrderedRun::Fits(const TCharge& charge, bool descriptorsOut) const {
  // A failed run counts as having room, so that the waiting caller wakes and raises the failure.
  if (Failure_) return true;
  // With nothing unfinished an item of any size is let in: under a limit of 100 bytes one of 150
  // would otherwise wait forever.
  const bool bytes = Unfinished_ == 0 || Charged_ + charge.Bytes <= Limits_.Bytes;
  if (charge.Descriptor == nullptr || Held_.contains(charge.Descriptor)) return bytes;
  // With a limit of 8 descriptors a new one normally needs at most 7 held; after running out it
  // needs at most 4. One already held takes no further place.
  return bytes && (descriptorsOut ? Held_.size() <= Limits_.Descriptors / 2
                                  : Held_.size() < Limits_.Descriptors);
}

void TOrderedRun::WaitForRoom(TLock& lock, const TCharge& charge) {
  if (Fits(charge, false)) return;
  // What is waited for may be in the batch.
  lock.unlock();
  HandOver();
  lock.lock();
  // Once the descriptors have run out, the caller waits until half of them
  // are free again rather than taking up each one as it comes.
  const bool out = charge.Descriptor != nullptr && !Held_.contains(charge.Descriptor) &&
                   Held_.size() >= Limits_.Descriptors;
  WaitUntil(lock, [&] { return Fits(charge, out); });
}

void TOrderedRun::WaitUntil(TLock& lock, const std::function<bool()>& done) {
  // Points at the caller's own function object, so it is cleared under the lock before that object
  // goes away. There is room for one waiting thread only.
  CallerWaitsFor_ = &done;
  Progress_.wait(lock, done);
  CallerWaitsFor_ = nullptr;
}

void TOrderedRun::WakeCallerIfDone() {
  // Tests the condition on the caller's behalf, under the lock, so that the caller is woken only
  // when it can go on.
  if (CallerWaitsFor_ != nullptr && (*CallerWaitsFor_)()) Progress_.notify_one();
}

// Waits for room but reserves none: the charge is taken in Add, which checks again.
void TOrderedRun::Admit(const TCharge& charge) {
  TLock lock(Mutex_);
  WaitForRoom(lock, charge);
  RaiseIfFailedLocked();
}

void TOrderedRun::Add(std::unique_ptr<TOrderedItem> item, const TCharge& charge, TItemWork work,
                      std::uint64_t workBytes) {
  if (work != TItemWork::Batched) HandOver();  // the batch comes first
  TLock lock(Mutex_);
  WaitForRoom(lock, charge);
  RaiseIfFailedLocked();
  TOrderedItem& added = *item;
  added.Charge_ = charge;
  added.HoldsDescriptor_ = charge.Descriptor != nullptr;
  if (added.HoldsDescriptor_) Hold(charge.Descriptor);
  Charged_ += charge.Bytes;
  ++Unfinished_;
  // The position in this queue is the order of finishing, whatever the kind of work.
  InFlight_.push_back(std::move(item));
  switch (work) {
    case TItemWork::Batched:
      added.Stage_ = TItemStage::Gathered;
      // HandOver takes the lock itself, so it must be released before the call below.
      lock.unlock();
      Batch_.push_back(&added);
      BatchBytes_ += workBytes;
      if (BatchBytes_ >= Limits_.BatchBytes || Batch_.size() >= Limits_.BatchItems) HandOver();
      return;
    case TItemWork::Elsewhere:
      // Nothing is submitted here; the item holds up those behind it until Worked is called for
      // it.
      added.Stage_ = TItemStage::Working;
      return;
    case TItemWork::None:
      // Its descriptor, if any, is for its Finish.
      added.Stage_ = TItemStage::Worked;
      PostCommitIfReady(lock);
      return;
  }
}

void TOrderedRun::HandOver() {
  if (Batch_.empty()) return;
  std::vector<TOrderedItem*> batch;
  batch.swap(Batch_);
  BatchBytes_ = 0;
  {
    std::lock_guard lock(Mutex_);
    for (TOrderedItem* item : batch) item->Stage_ = TItemStage::Queued;
  }
  Scheduler_.Submit(Group_, [this, batch = std::move(batch)] { WorkOn(batch); });
}

void TOrderedRun::Submit(TTask task) {
  Scheduler_.Submit(Group_, std::move(task));
}

void TOrderedRun::WorkOn(const std::vector<TOrderedItem*>& batch) noexcept {
  {
    std::lock_guard lock(Mutex_);
    if (Cancelled_.load(std::memory_order_relaxed)) return;
    for (TOrderedItem* item : batch) item->Stage_ = TItemStage::Working;
  }
  std::vector<THeld> held;
  held.reserve(batch.size());
  for (TOrderedItem* item : batch) {
    if (Cancelled_.load(std::memory_order_relaxed)) break;
    held.push_back(item->Work());
  }
  // One wake-up a batch: the committer then finishes it in one go.
  TLock lock(Mutex_);
  // After a cancelled batch held is shorter than batch, and the items that were not worked on are
  // left alone.
  for (std::size_t i = 0; i < held.size(); ++i) Settle(*batch[i], held[i]);
  PostCommitIfReady(lock);
}

void TOrderedRun::Worked(TOrderedItem& item, THeld held) {
  TLock lock(Mutex_);
  Settle(item, held);
  PostCommitIfReady(lock);
}

void TOrderedRun::Settle(TOrderedItem& item, const THeld& held) {
  if (Cancelled_.load(std::memory_order_relaxed)) {
    item.Stage_ = TItemStage::Cancelled;
    return;
  }
  item.Stage_ = TItemStage::Worked;
  bool freed = false;
  if (item.HoldsDescriptor_ && !held.Descriptor) {
    Let(item.Charge_.Descriptor);
    item.HoldsDescriptor_ = false;
    freed = true;
  }
  // Lowers the charge to what the item still holds: charged 100 and holding 30, it gives back 70,
  // and its commit later gives back the 30. A larger figure does not raise the charge.
  if (held.Bytes < item.Charge_.Bytes) {
    Charged_ -= item.Charge_.Bytes - held.Bytes;
    item.Charge_.Bytes = held.Bytes;
    freed = true;
  }
  if (freed) WakeCallerIfDone();
}

void TOrderedRun::Hold(const void* descriptor) {
  ++Held_[descriptor];
}

void TOrderedRun::Let(const void* descriptor) {
  const auto found = Held_.find(descriptor);
  // Counts the items per descriptor: with two on one directory the first release leaves it held,
  // the second frees its place. The descriptor must be held, as the lookup is not checked.
  if (--found->second == 0) Held_.erase(found);
}

bool TOrderedRun::HeadReady() const {
  return !InFlight_.empty() && InFlight_.front()->Stage_ == TItemStage::Worked;
}

void TOrderedRun::PostCommitIfReady(TLock& lock) {
  // One commit at a time keeps the finishing in order; the one already posted picks up later items
  // that become ready.
  if (CommitPosted_ || Failure_ || !HeadReady()) return;
  CommitPosted_ = true;
  // Without a committer the commit runs here: not under the lock.
  lock.unlock();
  Scheduler_.Commit(Group_, [this] { CommitReady(); });
  lock.lock();
}

void TOrderedRun::CommitReady() noexcept {
  TLock lock(Mutex_);
  while (!Cancelled_.load(std::memory_order_relaxed) && HeadReady()) {
    std::unique_ptr<TOrderedItem> head = std::move(InFlight_.front());
    InFlight_.pop_front();
    head->Stage_ = TItemStage::Finishing;
    // Copied because the item is destroyed before its charge is given back.
    const TCharge charge = head->Charge_;
    const bool holds = head->HoldsDescriptor_;
    lock.unlock();
    std::exception_ptr failure;
    try {
      head->Finish();
    } catch (...) {
      failure = std::current_exception();
    }
    // Gone before it is no longer charged: what it holds is freed first.
    head.reset();
    lock.lock();
    Charged_ -= charge.Bytes;
    if (holds) Let(charge.Descriptor);
    --Unfinished_;
    if (failure) {
      Fail(failure);
      break;
    }
    ++FinishedCount_;
    WakeCallerIfDone();
  }
  // Cleared under the same lock as the last look at the head, so an item that becomes ready
  // afterwards posts a new commit and is not missed.
  CommitPosted_ = false;
}

void TOrderedRun::Fail(std::exception_ptr failure) {
  Failure_ = failure;
  Cancelled_.store(true, std::memory_order_relaxed);
  for (const std::unique_ptr<TOrderedItem>& item : InFlight_) {
    // An item being worked on still belongs to its worker; Settle marks it cancelled when the work
    // ends.
    if (item->Stage_ != TItemStage::Working) item->Stage_ = TItemStage::Cancelled;
  }
  // Under the run's lock: the scheduler never calls back into a run while it
  // holds its own.
  Group_.Cancel();
  Progress_.notify_all();
}

bool TOrderedRun::WaitForAFinish() {
  // The caller would otherwise wait for items that sit in its own batch and have not been
  // submitted.
  HandOver();
  TLock lock(Mutex_);
  if (Failure_ || Unfinished_ == 0) return false;
  const std::size_t finished = FinishedCount_;
  WaitUntil(lock, [&] { return Failure_ || FinishedCount_ != finished; });
  return !Failure_;
}

void TOrderedRun::Drain() {
  HandOver();
  TLock lock(Mutex_);
  WaitUntil(lock, [&] { return Failure_ || Unfinished_ == 0; });
  // The wait also ends on a failure, possibly with items still unfinished; the destructor waits
  // for what is still running.
  RaiseIfFailedLocked();
}

TItemStage TOrderedRun::StageOf(const TOrderedItem& item) {
  std::lock_guard lock(Mutex_);
  return item.Stage_;
}

}  // namespace arkwell
