/*
 * Runs tasks from two queues, one served by the workers and one by the committer, through the same
 * loop and under one mutex. A task is counted in its group's Pending_ when accepted and uncounted
 * once it has ended or been dropped; a group's Wait sleeps until that count is zero. Where a queue
 * has no thread, the task is counted the same way but runs inside the call that gives it.
 */
#include "engine/Scheduler.h"

#include <algorithm>
#include <system_error>

#include "transforms/DeflateStream.h"

namespace arkwell {

TScheduler::TScheduler(unsigned workers) {
  Workers_.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) {
    try {
      Workers_.emplace_back([this] { Serve(Work_, WorkReady_); });
    } catch (const std::system_error&) {
      break;  // fewer threads only make runs slower
    }
  }
  if (Workers_.empty()) return;  // everything runs where it is given
  try {
    Committer_.emplace_back([this] { Serve(Commits_, CommitReady_); });
  } catch (const std::system_error&) {
    // Commits run where they are given.
  }
}

TScheduler::~TScheduler() {
  {
    std::lock_guard lock(Mutex_);
    // Set under the mutex, so that a thread that has just found nothing to do cannot miss the
    // wake-up before it sleeps.
    Stopping_ = true;
  }
  WorkReady_.notify_all();
  CommitReady_.notify_all();
  for (std::thread& thread : Workers_) thread.join();
  for (std::thread& thread : Committer_) thread.join();
}

void TScheduler::Submit(TTaskGroup& group, TTask task) {
  Enqueue(Work_, WorkReady_, !Workers_.empty(), group, std::move(task));
}

void TScheduler::Commit(TTaskGroup& group, TTask task) {
  if (Committer_.empty()) {
    // Given from any thread: one at a time all the same.
    std::lock_guard one(CommitHere_);
    Enqueue(Commits_, CommitReady_, false, group, std::move(task));
    return;
  }
  Enqueue(Commits_, CommitReady_, true, group, std::move(task));
}

void TScheduler::Enqueue(std::deque<TQueued>& queue, std::condition_variable& wake, bool threaded,
                         TTaskGroup& group, TTask task) {
  {
    std::lock_guard lock(Mutex_);
    // Tested and counted under one lock: a task given while its group is being cancelled is either
    // refused here or counted before Drop and Wait look.
    if (group.Cancelled_) return;
    ++group.Pending_;
    if (threaded) queue.push_back({&group, std::move(task)});
  }
  if (threaded) {
    wake.notify_one();
  } else {
    RunHere(group, task);
  }
}

void TScheduler::RunHere(TTaskGroup& group, const TTask& task) {
  task();
  Ended(group);
}

void TScheduler::Serve(std::deque<TQueued>& queue, std::condition_variable& wake) {
  // Its deflate stream ends before the thread does.
  const TDeflateStream::TThreadScope deflate;
  for (;;) {
    TQueued next;
    {
      TLock lock(Mutex_);
      wake.wait(lock, [&] { return Stopping_ || !queue.empty(); });
      if (Stopping_) return;
      next = std::move(queue.front());
      queue.pop_front();
    }
    next.Task();
    next.Task = nullptr;  // what it holds goes before the group may
    // The last use of the group: once its count is zero, a waiting destructor may return and the
    // group be gone.
    Ended(*next.Group);
  }
}

void TScheduler::Ended(TTaskGroup& group) {
  bool done = false;
  {
    std::lock_guard lock(Mutex_);
    done = --group.Pending_ == 0;
  }
  if (done) GroupDone_.notify_all();
}

// With five tasks pending, three of them queued, Pending_ falls to two here and the running ones
// take it to zero in Ended.
void TScheduler::Drop(TTaskGroup& group) {
  std::size_t dropped = 0;
  {
    std::lock_guard lock(Mutex_);
    group.Cancelled_ = true;
    for (std::deque<TQueued>* queue : {&Work_, &Commits_}) {
      const auto ofGroup = [&](const TQueued& queued) { return queued.Group == &group; };
      const auto end = std::remove_if(queue->begin(), queue->end(), ofGroup);
      dropped += static_cast<std::size_t>(queue->end() - end);
      queue->erase(end, queue->end());
    }
    group.Pending_ -= dropped;
  }
  if (dropped > 0) GroupDone_.notify_all();
}

std::unique_ptr<TScheduler> SchedulerForThreads(unsigned threads) {
  return threads > 1 ? std::make_unique<TScheduler>(threads) : nullptr;
}

TTaskGroup::~TTaskGroup() {
  Cancel();
  Wait();
}

void TTaskGroup::Cancel() {
  Scheduler_.Drop(*this);
}

void TTaskGroup::Wait() {
  TScheduler::TLock lock(Scheduler_.Mutex_);
  // GroupDone_ is shared by all groups, so a wake-up may be meant for another one and the count is
  // tested again.
  Scheduler_.GroupDone_.wait(lock, [this] { return Pending_ == 0; });
}

}  // namespace arkwell
