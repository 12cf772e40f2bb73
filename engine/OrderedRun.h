// Items prepared in order on the caller's thread, worked on on any worker and
// finished in order on the committer: what the archiver does with the members
// of a tree and the unpacker with those of an archive, on one TScheduler.
//
// The caller adds items one after another. A batched item is gathered with
// the ones after it and the batch goes to one worker as a whole, once it is
// full (TRunLimits) or the caller says so (HandOver);
// an item worked on elsewhere (by the caller, or in pieces given to Submit)
// is reported Worked when its work is done; an item with nothing to do is
// ready at once. Items are finished strictly in the order they were added,
// each once its work is done.
//
// Admission: every item is charged bytes while in flight (added, not yet
// finished) and may hold a descriptor. Admit and Add wait until an item fits:
// its bytes within the budget (or nothing else in flight: one item is always
// admitted however large), and, when it needs a descriptor not yet held by
// another item in flight, the descriptors held below the limit; once they have
// reached it, until half of them are free again. Once worked on, an item is
// charged only what it still holds.
//
// Failure: the first Finish that raises ends the run. Nothing after that item
// is finished; the work queued is dropped and what is running ends; the next
// Admit, Add, Drain or RaiseIfFailed on the caller's thread raises it, the
// same exception each time. Work keeps its own failures for Finish.
//
// Threading: Admit, Add, HandOver, WaitForAFinish, Drain, RaiseIfFailed and
// the destructor from one thread, the caller's; Submit and Worked from any
// thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "engine/Scheduler.h"

namespace arkwell {

// Where an item is between being added and being finished.
enum class TItemStage {
  Gathered,   // in the batch the caller gathers
  Queued,     // handed over, waiting for a worker
  Working,    // on a worker, or worked on elsewhere
  Worked,     // waiting for the items before it to be finished
  Finishing,  // its Finish runs
  Finished,
  Cancelled,  // the run failed first
};

// How an item's work is done.
enum class TItemWork {
  Batched,    // TOrderedItem::Work, on a worker, with the items gathered with it
  Elsewhere,  // by the caller, who reports it through TOrderedRun::Worked
  None,       // nothing to do: it is ready at once
};

// A descriptor an item will open whose holder is not known before it is
// opened: it counts as a new one.
inline const void* const kNewDescriptor = &kNewDescriptor;

struct TCharge {
  std::size_t Bytes = 0;
  // What the item holds open until it is worked on (or, with nothing to do,
  // finished): items with the same key hold one descriptor. Null: none.
  const void* Descriptor = nullptr;
};

// What an item still holds once worked on.
struct THeld {
  std::size_t Bytes = 0;
  bool Descriptor = false;  // its descriptor is kept until it is finished
};

class TOrderedItem {
 public:
  virtual ~TOrderedItem() = default;
  // A batched item's work, on a worker. Never throws: a failure is kept for
  // Finish.
  virtual THeld Work() noexcept { return {}; }
  // On the committer, in order, after the item's work. An exception ends the
  // run.
  virtual void Finish() = 0;

 private:
  friend class TOrderedRun;
  // Guarded by the run's mutex:
  TItemStage Stage_ = TItemStage::Gathered;
  TCharge Charge_;
  bool HoldsDescriptor_ = false;
};

struct TRunLimits {
  std::size_t Bytes = 0;        // charged to the items in flight at once
  std::size_t Descriptors = 1;  // held by items in flight at once; at least 1
  // A batch is handed over once its items' work bytes (Add's workBytes)
  // reach BatchBytes or its items BatchItems.
  std::uint64_t BatchBytes = 0;
  std::size_t BatchItems = 1;
};

class TOrderedRun {
 public:
  using TTask = TScheduler::TTask;

  // scheduler: not owned, it must outlive the run.
  TOrderedRun(TScheduler& scheduler, TRunLimits limits);
  // Ends the run where it is: the work queued is dropped, the running work
  // and the Finish under way are waited for, and the items not finished are
  // destroyed unfinished.
  ~TOrderedRun();
  TOrderedRun(const TOrderedRun&) = delete;
  TOrderedRun& operator=(const TOrderedRun&) = delete;

  // Waits until an item of that charge fits (the header's admission); raises
  // the run's failure.
  void Admit(const TCharge& charge);
  // Takes the next item, waiting until it fits; raises the run's failure (the
  // item is destroyed then). workBytes: how much work a batched item is, for
  // the batch's size. The caller may keep a pointer to an item worked on
  // elsewhere until it reports it Worked.
  void Add(std::unique_ptr<TOrderedItem> item, const TCharge& charge, TItemWork work,
           std::uint64_t workBytes = 0);
  // Hands the batch gathered so far to a worker. Also done before an item
  // not batched is added and before the caller waits.
  void HandOver();
  // A piece of an item's work, on a worker; dropped once the run has failed.
  void Submit(TTask task);
  // An item added as worked on elsewhere is done; it may be finished and
  // gone once this returns.
  void Worked(TOrderedItem& item, THeld held);
  // Waits until one more item is finished. False at once when none is in
  // flight or the run has failed, and when it fails meanwhile.
  bool WaitForAFinish();
  // Waits until every item added is finished; raises the run's failure.
  void Drain();
  // Raises the run's failure, if it has one, without waiting.
  void RaiseIfFailed();

  // For tests: the stage of an item in flight (until its Finish returns).
  TItemStage StageOf(const TOrderedItem& item);

 private:
  using TLock = std::unique_lock<std::mutex>;

  void WaitForRoom(TLock& lock, const TCharge& charge);
  void WaitUntil(TLock& lock, const std::function<bool()>& done);
  void WakeCallerIfDone();
  bool Fits(const TCharge& charge, bool descriptorsOut) const;
  void RaiseIfFailedLocked() const;
  void Hold(const void* descriptor);
  void Let(const void* descriptor);
  void Settle(TOrderedItem& item, const THeld& held);
  bool HeadReady() const;
  void PostCommitIfReady(TLock& lock);
  void WorkOn(const std::vector<TOrderedItem*>& batch) noexcept;
  void CommitReady() noexcept;
  void Fail(std::exception_ptr failure);

  TScheduler& Scheduler_;
  const TRunLimits Limits_;
  // The caller's alone: the batch being gathered and its work bytes.
  std::vector<TOrderedItem*> Batch_;
  std::uint64_t BatchBytes_ = 0;

  std::mutex Mutex_;  // guards what follows
  std::condition_variable Progress_;
  // What the caller waits for, while it waits: it is woken only once that
  // holds, not for every item that ends.
  const std::function<bool()>* CallerWaitsFor_ = nullptr;
  std::deque<std::unique_ptr<TOrderedItem>> InFlight_;  // added, not yet finishing, in order
  std::size_t Unfinished_ = 0;                          // added, not yet finished and gone
  std::size_t Charged_ = 0;
  std::unordered_map<const void*, std::size_t> Held_;  // items in flight holding each
  std::size_t FinishedCount_ = 0;
  bool CommitPosted_ = false;  // a CommitReady is queued or running
  std::exception_ptr Failure_;
  std::atomic<bool> Cancelled_ = false;  // Failure_ is set, or the run is ending

  // Last: its tasks are waited for before what they use goes.
  TTaskGroup Group_;
};

}  // namespace arkwell
