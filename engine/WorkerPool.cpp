/*
 * Each thread loops, sleeping until the mutex-guarded queue holds a task, which it runs unlocked,
 * or until stopping is set, which ends it.
 */
#include "engine/WorkerPool.h"

#include <system_error>

namespace arkwell {

TWorkerPool::TWorkerPool(unsigned threads) {
  Threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) {
    try {
      Threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      // With no threads, submitted tasks would never run.
      if (Threads_.empty()) throw;
      break;  // fewer threads only make the run slower
    }
  }
}

TWorkerPool::~TWorkerPool() {
  {
    // Without the mutex, a worker between its check and its sleep could miss the wakeup and never
    // be joined.
    std::lock_guard lock(Mutex_);
    Stopping_ = true;
    Tasks_.clear();
  }
  Wake_.notify_all();
  for (std::thread& thread : Threads_) thread.join();
}

void TWorkerPool::Submit(TTask task) {
  {
    std::lock_guard lock(Mutex_);
    Tasks_.push_back(std::move(task));
  }
  Wake_.notify_one();
}

void TWorkerPool::Work() {
  for (;;) {
    TTask task;
    {
      std::unique_lock lock(Mutex_);
      Wake_.wait(lock, [this] { return Stopping_ || !Tasks_.empty(); });
      if (Stopping_) return;
      task = std::move(Tasks_.front());
      Tasks_.pop_front();
    }
    task();
  }
}

}  // namespace arkwell
