// The ordered run on its own: whatever the workers' timing, items are finished
// in the order they were added, each once and after its work; what is in
// flight never exceeds the budget of bytes or descriptors; the first failing
// Finish ends the run with nothing finished after it; any pool size works,
// none and one included.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "engine/OrderedRun.h"
#include "engine/Scheduler.h"

namespace arkwell {
namespace {

// Numbers below a bound, the same for the same seed on every host.
class TRandom {
 public:
  explicit TRandom(std::uint32_t seed) : Engine_(seed) {}
  std::size_t Below(std::size_t bound) { return static_cast<std::size_t>(Engine_() % bound); }

 private:
  std::mt19937 Engine_;
};

// Work of a length drawn from the seed, now and then a long one, so that
// items end in an order of their own.
void Spin(std::uint32_t seed) {
  TRandom random(seed);
  volatile std::size_t sink = 0;
  const std::size_t rounds = random.Below(4) == 0 ? random.Below(20000) : random.Below(200);
  for (std::size_t i = 0; i < rounds; ++i) sink = sink + i;
}

// What every item of a run did, checked as it goes.
class TLog {
 public:
  explicit TLog(std::size_t count) : Worked_(count, 0) {}

  void Work(std::size_t index) {
    std::lock_guard lock(Mutex_);
    ++Worked_[index];
  }
  void Finish(std::size_t index) {
    std::lock_guard lock(Mutex_);
    EXPECT_EQ(index, Finished_) << "finished out of order";
    EXPECT_EQ(Worked_[index], 1) << "item " << index
                                 << " finished before its work, or worked twice";
    ++Finished_;
  }
  std::size_t Finished() {
    std::lock_guard lock(Mutex_);
    return Finished_;
  }
  int WorkedOf(std::size_t index) {
    std::lock_guard lock(Mutex_);
    return Worked_[index];
  }

 private:
  std::mutex Mutex_;
  std::vector<int> Worked_;
  std::size_t Finished_ = 0;
};

class TLoggedItem : public TOrderedItem {
 public:
  TLoggedItem(TLog& log, TOrderedRun& run, std::size_t index)
      : Log_(log), Run_(run), Index_(index) {}

  THeld Work() noexcept override {
    EXPECT_EQ(Run_.StageOf(*this), TItemStage::Working);
    Spin(static_cast<std::uint32_t>(Index_));
    Log_.Work(Index_);
    return {};
  }
  void Finish() override {
    EXPECT_EQ(Run_.StageOf(*this), TItemStage::Finishing);
    Log_.Finish(Index_);
  }
  std::size_t Index() const { return Index_; }

 protected:
  TLog& Log_;
  TOrderedRun& Run_;
  const std::size_t Index_;
};

// Worked on elsewhere: in pieces on the workers, the last piece to end
// reporting it, as the archiver does with a large member.
void WorkInPieces(TOrderedRun& run, TLoggedItem& item, TLog& log, std::size_t pieces) {
  auto left = std::make_shared<std::atomic<std::size_t>>(pieces);
  for (std::size_t piece = 0; piece < pieces; ++piece) {
    run.Submit([&run, &item, &log, left, piece] {
      Spin(static_cast<std::uint32_t>(item.Index() * 31 + piece));
      if (left->fetch_sub(1, std::memory_order_acq_rel) != 1) return;
      log.Work(item.Index());
      run.Worked(item, {});
    });
  }
}

// Batches of up to 13 items or 64 KiB of work.
constexpr TRunLimits kRoomy{std::size_t{1} << 30, 64, 64 * 1024, 13};

TEST(OrderedRun, FinishesInOrderWhateverTheWorkersTimingAndTheWayOfWork) {
  constexpr std::size_t kCount = 3000;
  for (unsigned workers : {0u, 1u, 2u, 7u}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    TScheduler scheduler(workers);
    TLog log(kCount);
    TOrderedRun run(scheduler, kRoomy);
    TRandom random(workers);
    for (std::size_t index = 0; index < kCount; ++index) {
      auto item = std::make_unique<TLoggedItem>(log, run, index);
      TLoggedItem& added = *item;
      switch (random.Below(8)) {
        case 0:  // nothing to do
          log.Work(index);
          run.Add(std::move(item), {}, TItemWork::None);
          break;
        case 1:
          run.Add(std::move(item), {}, TItemWork::Elsewhere);
          WorkInPieces(run, added, log, 1 + random.Below(4));
          break;
        default:
          run.Add(std::move(item), {}, TItemWork::Batched, random.Below(16 * 1024));
          if (random.Below(9) == 0) run.HandOver();
      }
    }
    run.Drain();
    EXPECT_EQ(log.Finished(), kCount);
  }
}

// A caller may wait for an item it has only gathered, one no worker has yet:
// the wait hands the batch over.
TEST(OrderedRun, TheCallerMayWaitForAnItemOfTheBatchItGathers) {
  for (unsigned workers : {0u, 1u, 4u}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    TScheduler scheduler(workers);
    TLog log(1000);
    TOrderedRun run(scheduler, kRoomy);
    for (std::size_t index = 0; index < 1000; ++index) {
      if (index % 3 == 2) {
        while (log.Finished() < index && run.WaitForAFinish()) {
        }
        ASSERT_EQ(log.Finished(), index);
      }
      run.Add(std::make_unique<TLoggedItem>(log, run, index), {}, TItemWork::Batched);
    }
    run.Drain();
    EXPECT_EQ(log.Finished(), 1000u);
    EXPECT_FALSE(run.WaitForAFinish());  // nothing left in flight
  }
}

// What the items hold, as they really hold it: bytes from their admission
// until their work leaves a part of them and until they are destroyed, a
// descriptor until their work is done. It records the peaks.
class TSink {
 public:
  void Take(std::size_t bytes, const void* descriptor) {
    std::lock_guard lock(Mutex_);
    Bytes_ += bytes;
    PeakBytes_ = std::max(PeakBytes_, Bytes_);
    if (descriptor == nullptr) return;
    ++Descriptors_[descriptor];
    PeakDescriptors_ = std::max(PeakDescriptors_, Descriptors_.size());
  }
  void Give(std::size_t bytes, const void* descriptor) {
    std::lock_guard lock(Mutex_);
    Bytes_ -= bytes;
    if (descriptor != nullptr && --Descriptors_[descriptor] == 0) Descriptors_.erase(descriptor);
  }
  std::size_t PeakBytes() const { return PeakBytes_; }
  std::size_t PeakDescriptors() const { return PeakDescriptors_; }
  std::size_t Bytes() const { return Bytes_; }

 private:
  std::mutex Mutex_;
  std::size_t Bytes_ = 0;
  std::size_t PeakBytes_ = 0;
  std::unordered_map<const void*, std::size_t> Descriptors_;
  std::size_t PeakDescriptors_ = 0;
};

class THoldingItem final : public TLoggedItem {
 public:
  THoldingItem(TLog& log, TOrderedRun& run, std::size_t index, TSink& sink, TCharge charge,
               std::size_t kept)
      : TLoggedItem(log, run, index), Sink_(sink), Charge_(charge), Kept_(kept) {
    Sink_.Take(Charge_.Bytes, Charge_.Descriptor);
  }
  ~THoldingItem() override { Sink_.Give(Held_, Worked_ ? nullptr : Charge_.Descriptor); }

  THeld Work() noexcept override {
    TLoggedItem::Work();
    Sink_.Give(Charge_.Bytes - Kept_, Charge_.Descriptor);
    Held_ = Kept_;
    Worked_ = true;
    return {Kept_, false};
  }

 private:
  TSink& Sink_;
  const TCharge Charge_;
  const std::size_t Kept_;
  std::size_t Held_ = Charge_.Bytes;
  bool Worked_ = false;
};

TEST(OrderedRun, WhatIsInFlightNeverExceedsTheBudget) {
  constexpr TRunLimits kLimits{1 << 20, 8, 64 * 1024, 16};
  constexpr std::size_t kCount = 2000;
  // Descriptors shared by runs of consecutive items, as files share their
  // directory.
  std::vector<int> directories(100);
  for (unsigned workers : {1u, 3u, 8u}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    TScheduler scheduler(workers);
    TLog log(kCount);
    TSink sink;
    {
      TOrderedRun run(scheduler, kLimits);
      TRandom random(workers);
      for (std::size_t index = 0; index < kCount; ++index) {
        TCharge charge;
        charge.Bytes = random.Below(4) == 0 ? random.Below(kLimits.Bytes / 2) : random.Below(10000);
        if (random.Below(3) != 0) charge.Descriptor = &directories[index / 20];
        // Admitted before it takes anything, as a file is before it is
        // opened and read.
        run.Admit(charge);
        const std::size_t kept = random.Below(charge.Bytes + 1);
        run.Add(std::make_unique<THoldingItem>(log, run, index, sink, charge, kept), charge,
                TItemWork::Batched, charge.Bytes);
        if (random.Below(4) == 0) run.HandOver();
      }
      run.Drain();
    }
    EXPECT_EQ(log.Finished(), kCount);
    EXPECT_LE(sink.PeakBytes(), kLimits.Bytes);
    EXPECT_LE(sink.PeakDescriptors(), kLimits.Descriptors);
    EXPECT_EQ(sink.Bytes(), 0u);
  }
}

TEST(OrderedRun, AnItemLargerThanTheBudgetIsAdmittedAlone) {
  constexpr TRunLimits kLimits{1000, 8, 64 * 1024, 5};
  TScheduler scheduler(4);
  TLog log(30);
  TSink sink;
  TOrderedRun run(scheduler, kLimits);
  for (std::size_t index = 0; index < 30; ++index) {
    const TCharge charge{index % 10 == 5 ? std::size_t{5000} : std::size_t{300}, nullptr};
    run.Admit(charge);
    run.Add(std::make_unique<THoldingItem>(log, run, index, sink, charge, charge.Bytes), charge,
            TItemWork::Batched);
  }
  run.Drain();
  EXPECT_EQ(log.Finished(), 30u);
  EXPECT_EQ(sink.PeakBytes(), 5000u);  // never another item beside one of 5000
}

// Holds a worker until the test opens it, and tells the test it is there.
class TGate {
 public:
  void Pass() {
    std::unique_lock lock(Mutex_);
    Arrived_ = true;
    Changed_.notify_all();
    Changed_.wait(lock, [this] { return Open_; });
  }
  void WaitForArrival() {
    std::unique_lock lock(Mutex_);
    Changed_.wait(lock, [this] { return Arrived_; });
  }
  void Open() {
    std::lock_guard lock(Mutex_);
    Open_ = true;
    Changed_.notify_all();
  }

 private:
  std::mutex Mutex_;
  std::condition_variable Changed_;
  bool Arrived_ = false;
  bool Open_ = false;
};

class TFailingItem final : public TLoggedItem {
 public:
  TFailingItem(TLog& log, TOrderedRun& run, std::size_t index, TGate* gate)
      : TLoggedItem(log, run, index), Gate_(gate) {}
  THeld Work() noexcept override {
    if (Gate_ != nullptr) Gate_->Pass();
    return TLoggedItem::Work();
  }
  // Every item from 500 on fails: only the first is ever seen.
  void Finish() override {
    if (Index_ >= 500) throw std::runtime_error("item " + std::to_string(Index_) + " failed");
    TLoggedItem::Finish();
  }

 private:
  TGate* Gate_;
};

TEST(OrderedRun, TheFirstFailingFinishEndsTheRunAndIsRaisedAlone) {
  for (unsigned workers : {0u, 1u, 4u}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    TScheduler scheduler(workers);
    TLog log(3000);
    TOrderedRun run(scheduler, kRoomy);
    std::string raised;
    std::size_t added = 0;
    try {
      for (; added < 3000; ++added) {
        const bool none = added % 7 == 0;
        if (none) log.Work(added);
        run.Add(std::make_unique<TFailingItem>(log, run, added, nullptr), {},
                none ? TItemWork::None : TItemWork::Batched);
      }
      run.Drain();
    } catch (const std::runtime_error& error) {
      raised = error.what();
    }
    EXPECT_EQ(raised, "item 500 failed");
    EXPECT_EQ(log.Finished(), 500u);  // none after the one that failed
    EXPECT_GT(added, 500u);
    // The same failure for whatever the caller does next.
    EXPECT_THROW(run.Drain(), std::runtime_error);
    EXPECT_FALSE(run.WaitForAFinish());
  }
}

// One worker, held at the gate inside the first batch while a second batch
// waits behind it; the item before them fails. The queued batch is dropped,
// and the rest of the running one is left undone.
TEST(OrderedRun, AFailureDropsTheWorkQueued) {
  TScheduler scheduler(1);
  TLog log(1000);
  TGate gate;
  auto run = std::make_unique<TOrderedRun>(scheduler, TRunLimits{1 << 20, 8, 1 << 20, 100});
  auto first = std::make_unique<TFailingItem>(log, *run, 500, nullptr);
  TFailingItem& failing = *first;
  run->Add(std::move(first), {}, TItemWork::Elsewhere);
  for (std::size_t index = 501; index < 520; ++index) {
    run->Add(std::make_unique<TFailingItem>(log, *run, index, index == 501 ? &gate : nullptr), {},
             TItemWork::Batched);
    if (index == 510) run->HandOver();  // 501..510 run, 511..519 wait behind
  }
  run->HandOver();
  gate.WaitForArrival();
  EXPECT_EQ(run->StageOf(failing), TItemStage::Working);
  log.Work(500);
  run->Worked(failing, {});
  EXPECT_FALSE(run->WaitForAFinish());  // returns once the failure is in
  gate.Open();
  EXPECT_THROW(run->Drain(), std::runtime_error);
  run.reset();  // waits for the worker
  EXPECT_EQ(log.Finished(), 0u);
  EXPECT_EQ(log.WorkedOf(501), 1);
  for (std::size_t index = 502; index < 520; ++index) EXPECT_EQ(log.WorkedOf(index), 0) << index;
}

// A run ended early, as by an error of the caller's own, finishes nothing
// more and destroys what it still holds, whatever stage it is in.
TEST(OrderedRun, ARunEndedEarlyDestroysWhatItHolds) {
  for (unsigned workers : {0u, 1u, 4u}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    TScheduler scheduler(workers);
    TLog log(2000);
    TSink sink;
    {
      TOrderedRun run(scheduler, kRoomy);
      for (std::size_t index = 0; index < 2000; ++index) {
        const TCharge charge{100, nullptr};
        run.Add(std::make_unique<THoldingItem>(log, run, index, sink, charge, 10), charge,
                index % 100 == 99 ? TItemWork::Elsewhere : TItemWork::Batched);
      }
    }
    EXPECT_EQ(sink.Bytes(), 0u);
    EXPECT_LT(log.Finished(), 2000u);  // the items worked on elsewhere never were
  }
}

}  // namespace
}  // namespace arkwell
