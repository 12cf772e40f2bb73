#include "engine/MemberRunner.h"

#include <system_error>
#include <thread>

namespace arkwell {

TMemberRunner::TMemberRunner(std::size_t count, TMemberSteps& steps)
    : Count_(count), Steps_(steps), Done_(kMembersInFlight, false) {}

void TMemberRunner::RunMembers(std::size_t count, unsigned workers, TMemberSteps& steps) {
  TMemberRunner runner(count, steps);
  std::vector<std::thread> threads;
  threads.reserve(workers);
  for (unsigned i = 1; i < workers; ++i) {
    try {
      threads.emplace_back([&runner] { runner.Work(); });
    } catch (const std::system_error&) {
      break;  // fewer threads only make the run slower
    }
  }
  runner.Work();
  for (std::thread& thread : threads) thread.join();
  if (runner.Error_) std::rethrow_exception(runner.Error_);
}

bool TMemberRunner::WaitForAFinish() {
  // An earlier member may be one of those gathered so far, which no other
  // worker will touch: they are worked on first.
  if (Gathering_ != nullptr) WorkOn(*Gathering_);
  std::unique_lock lock(Mutex_);
  if (Error_ || Head_ >= Preparing_) return false;
  const std::size_t head = Head_;
  ++Waiting_;
  Progress_.wait(lock, [&] { return Error_ || Head_ != head; });
  --Waiting_;
  return !Error_;
}

void TMemberRunner::Work() {
  TBatch batch;
  while (TakeBatch(batch)) WorkOn(batch);
}

// Prepares the members of the next batch while they fit in the ring; false
// when there are none or the run is ending.
bool TMemberRunner::TakeBatch(TBatch& batch) {
  std::lock_guard prepare(PrepareMutex_);
  batch.Members.clear();
  batch.Worked = 0;
  for (;;) {
    {
      std::unique_lock lock(Mutex_);
      if (!batch.Members.empty() && Next_ - Head_ >= kMembersInFlight) break;
      ++Waiting_;
      Progress_.wait(
          lock, [this] { return Error_ || Next_ >= Count_ || Next_ - Head_ < kMembersInFlight; });
      --Waiting_;
      if (Error_) return false;
      if (Next_ >= Count_) break;
      Preparing_ = Next_++;
    }
    const std::size_t index = Preparing_;
    Gathering_ = &batch;
    try {
      Steps_.Prepare(index, *this);
      batch.Members.push_back(index);
    } catch (...) {
      Gathering_ = nullptr;
      End(std::current_exception());
      return false;
    }
    Gathering_ = nullptr;
    if (Steps_.EndsBatch(index)) break;
  }
  std::lock_guard lock(Mutex_);
  return !Error_ && batch.Worked < batch.Members.size();
}

void TMemberRunner::WorkOn(TBatch& batch) {
  for (; batch.Worked < batch.Members.size(); ++batch.Worked) {
    const std::size_t index = batch.Members[batch.Worked];
    Steps_.Work(index);
    Done(index);
  }
}

// Marks index worked on and, unless another thread is at it, finishes every
// member from the head on that is ready, one after the other.
void TMemberRunner::Done(std::size_t index) {
  std::unique_lock lock(Mutex_);
  Done_[index % kMembersInFlight] = true;
  if (Finishing_) return;
  Finishing_ = true;
  while (!Error_ && Head_ < Count_ && Done_[Head_ % kMembersInFlight]) {
    const std::size_t head = Head_;
    lock.unlock();
    std::exception_ptr error;
    try {
      Steps_.Finish(head);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    Done_[head % kMembersInFlight] = false;
    if (error) {
      Error_ = error;
      break;
    }
    ++Head_;
    if (Waiting_ > 0) Progress_.notify_all();
  }
  Finishing_ = false;
  if (Error_ && Waiting_ > 0) Progress_.notify_all();
}

void TMemberRunner::End(std::exception_ptr error) {
  std::lock_guard lock(Mutex_);
  if (!Error_) Error_ = error;
  Progress_.notify_all();
}

}  // namespace arkwell
