// The members of an archive on the scheduler: whatever the workers do and
// however long each member takes, members are prepared and finished in order,
// each once and each after its work, their ring of slots wrapping round; a
// Prepare may wait for earlier members, even ones of its own batch; a failing
// Finish ends the run and is raised.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "engine/MemberSteps.h"
#include "engine/Scheduler.h"

namespace arkwell {
namespace {

// Records what happened to every member, checking the order as it goes.
class TRecordingSteps : public TMemberSteps {
 public:
  explicit TRecordingSteps(std::size_t count) : Worked_(count), Finished_(count) {}

  void Prepare(std::size_t index, TOrderedRun&) override {
    EXPECT_EQ(index, Prepared_) << "prepared out of order";
    ++Prepared_;
  }
  // Batches of 1 to 13 members, from the index alone.
  bool EndsBatch(std::size_t index) override { return index * 7919 % 13 == 0; }
  void Work(std::size_t index) noexcept override {
    // Some members take far longer than others.
    volatile std::uint64_t spin = 0;
    for (std::size_t i = 0; i < (index * 2654435761u % 97) * 400; ++i) spin = spin + i;
    Worked_[index].fetch_add(1);
  }
  void Finish(std::size_t index) override {
    std::lock_guard lock(Mutex_);
    EXPECT_EQ(index, FinishedCount_) << "finished out of order";
    EXPECT_EQ(Worked_[index].load(), 1) << "finished before its work, or worked twice";
    ++FinishedCount_;
    Finished_[index] = true;
  }

  std::size_t FinishedCount() const { return FinishedCount_; }
  bool IsFinished(std::size_t index) {
    std::lock_guard lock(Mutex_);
    return Finished_[index];
  }

 private:
  std::size_t Prepared_ = 0;  // Prepare's, on one thread
  std::vector<std::atomic<int>> Worked_;
  std::mutex Mutex_;
  std::size_t FinishedCount_ = 0;
  std::vector<bool> Finished_;
};

TEST(MemberSteps, PreparesAndFinishesInOrderWhateverTheWorkersDo) {
  const std::size_t count = 2 * kMembersInFlight + 123;  // the ring wraps round
  for (unsigned workers : {0u, 1u, 2u, 7u}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    TRecordingSteps steps(count);
    TScheduler scheduler(workers);
    RunMembers(count, scheduler, steps);
    EXPECT_EQ(steps.FinishedCount(), count);
  }
}

// Every third member waits, while it is prepared, for the one before it, which
// is of the same batch and so not yet worked on by anyone.
class TWaitingSteps final : public TRecordingSteps {
 public:
  using TRecordingSteps::TRecordingSteps;
  bool EndsBatch(std::size_t index) override { return index % 50 == 49; }
  void Prepare(std::size_t index, TOrderedRun& run) override {
    TRecordingSteps::Prepare(index, run);
    if (index % 3 != 2) return;
    while (!IsFinished(index - 1) && run.WaitForAFinish()) {
    }
    EXPECT_TRUE(IsFinished(index - 1)) << index;
  }
};

TEST(MemberSteps, APrepareMayWaitForAnEarlierMemberOfItsOwnBatch) {
  for (unsigned workers : {0u, 1u, 4u}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    TWaitingSteps steps(1000);
    TScheduler scheduler(workers);
    RunMembers(1000, scheduler, steps);
    EXPECT_EQ(steps.FinishedCount(), 1000u);
  }
}

class TFailingSteps final : public TRecordingSteps {
 public:
  using TRecordingSteps::TRecordingSteps;
  void Finish(std::size_t index) override {
    if (index == 500) throw std::runtime_error("standard output failed");
    TRecordingSteps::Finish(index);
  }
};

TEST(MemberSteps, AFailingFinishEndsTheRunAndIsRaised) {
  for (unsigned workers : {0u, 1u, 4u}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    TFailingSteps steps(3000);
    TScheduler scheduler(workers);
    EXPECT_THROW(RunMembers(3000, scheduler, steps), std::runtime_error);
    EXPECT_EQ(steps.FinishedCount(), 500u);  // none after the one that failed
  }
}

}  // namespace
}  // namespace arkwell
