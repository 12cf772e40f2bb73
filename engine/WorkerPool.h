// A fixed set of threads that run submitted tasks, first come first served.
//
// Threading: Submit may be called from any thread, the destructor from the
// owning thread once no Submit can come; tasks run on the pool's threads. A
// task must not throw (it would end the process); tasks keep their failures
// themselves.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace arkwell {

class TWorkerPool {
 public:
  using TTask = std::function<void()>;

  // Starts up to threads threads (at least one is asked for). When the
  // system refuses one, the pool keeps those already running; when it
  // refuses the first, the constructor raises std::system_error.
  explicit TWorkerPool(unsigned threads);
  // Drops the tasks not yet started, waits for the running ones and joins
  // every thread.
  ~TWorkerPool();
  TWorkerPool(const TWorkerPool&) = delete;
  TWorkerPool& operator=(const TWorkerPool&) = delete;

  void Submit(TTask task);

 private:
  void Work();

  std::mutex Mutex_;
  std::condition_variable Wake_;
  std::deque<TTask> Tasks_;
  bool Stopping_ = false;
  std::vector<std::thread> Threads_;
};

}  // namespace arkwell
