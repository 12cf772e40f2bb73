#include "unpacker/MemberRunner.h"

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
  std::unique_lock lock(Mutex_);
  if (Error_ || Head_ >= Preparing_) return false;
  const std::size_t head = Head_;
  Progress_.wait(lock, [&] { return Error_ || Head_ != head; });
  return !Error_;
}

void TMemberRunner::Work() {
  std::size_t index = 0;
  while (TakeNext(index)) {
    Steps_.Work(index);
    Done(index);
  }
}

// Prepares the next member, once it fits in the ring; false when there is
// none or the run is ending.
bool TMemberRunner::TakeNext(std::size_t& index) {
  std::lock_guard prepare(PrepareMutex_);
  {
    std::unique_lock lock(Mutex_);
    Progress_.wait(
        lock, [this] { return Error_ || Next_ >= Count_ || Next_ - Head_ < kMembersInFlight; });
    if (Error_ || Next_ >= Count_) return false;
    index = Preparing_ = Next_++;
  }
  try {
    Steps_.Prepare(index, *this);
  } catch (...) {
    End(std::current_exception());
    return false;
  }
  std::lock_guard lock(Mutex_);
  return !Error_;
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
    Progress_.notify_all();
  }
  Finishing_ = false;
  Progress_.notify_all();
}

void TMemberRunner::End(std::exception_ptr error) {
  {
    std::lock_guard lock(Mutex_);
    if (!Error_) Error_ = error;
  }
  Progress_.notify_all();
}

}  // namespace arkwell
