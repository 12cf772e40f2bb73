// The process's threads: one worker for each core the process may use, and
// one committer that runs, one after another, the work that must happen in
// order (TOrderedRun's finishing). A program makes one and everything in the
// process shares it, so the threads do not grow with the things running on
// them.
//
// Work is submitted in groups (TTaskGroup): a group knows what of its own is
// queued or running, can drop what is queued and wait for the rest, so that
// what a task works on may go once the group has been waited for.
//
// Threading: Submit and Commit from any thread, tasks included; the
// destructor from the owning thread, once every group is gone. A task must not
// throw (it would end the process): it keeps its failures itself.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace arkwell {

class TTaskGroup;

class TScheduler {
 public:
  using TTask = std::function<void()>;

  // Starts up to workers workers and the committer. Where the system refuses
  // a worker, those already running are kept; where it refuses every worker
  // (or workers is 0), no thread is started and every task runs on the thread
  // that gives it, and where it refuses the committer, commits do: a run is
  // the same either way, only slower.
  explicit TScheduler(unsigned workers);
  // Joins every thread.
  ~TScheduler();
  TScheduler(const TScheduler&) = delete;
  TScheduler& operator=(const TScheduler&) = delete;

  // The workers running (0 when tasks run where they are submitted).
  unsigned Workers() const { return static_cast<unsigned>(Workers_.size()); }

  // Runs task on a worker, first come first served, unless group is
  // cancelled before it starts (then it is dropped).
  void Submit(TTaskGroup& group, TTask task);
  // The same on the committer: its tasks run one at a time, in the order
  // they were given.
  void Commit(TTaskGroup& group, TTask task);

 private:
  friend class TTaskGroup;
  struct TQueued {
    TTaskGroup* Group;
    TTask Task;
  };
  using TLock = std::unique_lock<std::mutex>;

  void Enqueue(std::deque<TQueued>& queue, std::condition_variable& wake, bool threaded,
               TTaskGroup& group, TTask task);
  void RunHere(TTaskGroup& group, const TTask& task);
  void Serve(std::deque<TQueued>& queue, std::condition_variable& wake);
  void Ended(TTaskGroup& group);
  void Drop(TTaskGroup& group);

  std::mutex Mutex_;  // guards the queues, Stopping_ and every group's counts
  std::condition_variable WorkReady_;
  std::condition_variable CommitReady_;
  std::condition_variable GroupDone_;
  std::deque<TQueued> Work_;
  std::deque<TQueued> Commits_;
  bool Stopping_ = false;
  std::vector<std::thread> Workers_;
  std::vector<std::thread> Committer_;  // empty or one
  std::mutex CommitHere_;               // one commit at a time without the committer
};

// The scheduler of a run on threads threads: none for one (or none), the
// calling thread then doing everything itself.
std::unique_ptr<TScheduler> SchedulerForThreads(unsigned threads);

// A set of tasks on one scheduler that can be dropped and waited for
// together.
//
// Threading: any thread; the destructor once nothing submits to the group.
class TTaskGroup {
 public:
  explicit TTaskGroup(TScheduler& scheduler) : Scheduler_(scheduler) {}
  // Cancels the group and waits for it.
  ~TTaskGroup();
  TTaskGroup(const TTaskGroup&) = delete;
  TTaskGroup& operator=(const TTaskGroup&) = delete;

  TScheduler& Scheduler() const { return Scheduler_; }
  // Drops the group's tasks not yet started, and every task given from now
  // on. Running ones go on.
  void Cancel();
  // Returns once no task of the group is queued or running; not from one of
  // the group's own tasks.
  void Wait();

 private:
  friend class TScheduler;
  TScheduler& Scheduler_;
  // Guarded by the scheduler's mutex:
  std::size_t Pending_ = 0;  // queued or running
  bool Cancelled_ = false;
};

}  // namespace arkwell
