// The process's threads: a group's tasks are waited for together and dropped
// together; without threads, tasks run where they are given.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/Scheduler.h"

namespace arkwell {
namespace {

TEST(Scheduler, AGroupIsWaitedForWhileOthersGoOn) {
  for (unsigned workers : {1u, 4u}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    TScheduler scheduler(workers);
    EXPECT_EQ(scheduler.Workers(), workers);
    std::atomic<int> ran = 0;
    std::atomic<int> committed = 0;
    TTaskGroup group(scheduler);
    for (int i = 0; i < 1000; ++i) {
      scheduler.Submit(group, [&] { ran.fetch_add(1); });
      if (i % 10 == 0) scheduler.Commit(group, [&] { committed.fetch_add(1); });
    }
    group.Wait();
    EXPECT_EQ(ran.load(), 1000);
    EXPECT_EQ(committed.load(), 100);
  }
}

TEST(Scheduler, CommitsRunOneAtATimeInTheOrderGiven) {
  TScheduler scheduler(4);
  TTaskGroup group(scheduler);
  std::mutex giving;
  std::vector<int> given;      // under giving
  std::vector<int> committed;  // the committer's alone
  for (int i = 0; i < 500; ++i) {
    scheduler.Submit(group, [&, i] {
      std::lock_guard lock(giving);
      given.push_back(i);
      scheduler.Commit(group, [&committed, i] { committed.push_back(i); });
    });
  }
  group.Wait();
  EXPECT_EQ(committed, given);
}

// One worker held inside a task: the tasks queued behind it are dropped by
// Cancel, those given afterwards too, and the held one ends.
TEST(Scheduler, CancelDropsWhatIsQueuedAndWhatComesAfter) {
  TScheduler scheduler(1);
  TTaskGroup group(scheduler);
  std::mutex mutex;
  std::condition_variable changed;
  bool arrived = false;
  bool released = false;
  std::atomic<int> ran = 0;
  scheduler.Submit(group, [&] {
    std::unique_lock lock(mutex);
    arrived = true;
    changed.notify_all();
    changed.wait(lock, [&] { return released; });
    ran.fetch_add(1);
  });
  for (int i = 0; i < 10; ++i) scheduler.Submit(group, [&] { ran.fetch_add(1); });
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return arrived; });
  }
  group.Cancel();
  scheduler.Submit(group, [&] { ran.fetch_add(1); });
  {
    std::lock_guard lock(mutex);
    released = true;
  }
  changed.notify_all();
  group.Wait();
  EXPECT_EQ(ran.load(), 1);
}

TEST(Scheduler, WithoutThreadsTasksRunWhereTheyAreGiven) {
  TScheduler scheduler(0);
  EXPECT_EQ(scheduler.Workers(), 0u);
  TTaskGroup group(scheduler);
  const std::thread::id here = std::this_thread::get_id();
  int ran = 0;
  scheduler.Submit(group, [&] {
    EXPECT_EQ(std::this_thread::get_id(), here);
    ++ran;
  });
  EXPECT_EQ(ran, 1);  // already
  group.Wait();
}

}  // namespace
}  // namespace arkwell
