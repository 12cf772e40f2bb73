#include "engine/DeflateOnWorkers.h"

#include <algorithm>
#include <new>
#include <vector>

#include "engine/Limits.h"
#include "transforms/BlockCompress.h"
#include "transforms/GrowingBlock.h"

namespace arkwell {

struct TDeflateOnWorkers::TJob {
  std::unique_ptr<TGrowingBlock> Block;
  // Guarded by Mutex_:
  TBuffer Pending;        // given, not yet fed
  bool Complete = false;  // every byte given, and the block is not the last
  bool Running = false;   // a feed is under way or waiting for a worker
  bool Done = false;      // Result or Failure is set
  TDeflatedBlock Result;
  std::exception_ptr Failure;
};

TDeflateOnWorkers::TDeflateOnWorkers(TScheduler* scheduler) {
  if (scheduler != nullptr && scheduler->Workers() > 0) Feeds_.emplace(*scheduler);
}

TDeflateOnWorkers::~TDeflateOnWorkers() {
  // The feeds go first (the last member): running ones end, waiting ones are
  // dropped.
}

void TDeflateOnWorkers::Append(std::span<const std::uint8_t> bytes) {
  const std::size_t before = Input_.size();
  Input_.insert(Input_.end(), bytes.begin(), bytes.end());
  if (Feeds_ && !StartRefused_) Give(std::span(Input_).subspan(before));
}

void TDeflateOnWorkers::Give(std::span<const std::uint8_t> bytes) {
  std::size_t at = Input_.size() - bytes.size();
  while (!bytes.empty() && !StartRefused_) {
    // The block at begins: a byte after the one before shows that that one
    // was not the last.
    if (Jobs_.size() * kDeflateBlockSize <= at) {
      if (!Jobs_.empty()) {
        TJob& previous = Jobs_.back();
        {
          std::lock_guard lock(Mutex_);
          previous.Complete = true;
        }
        Schedule(previous);
      }
      StartJob();
      if (StartRefused_) return;
    }
    const std::size_t end = Jobs_.size() * kDeflateBlockSize;
    const std::size_t length = std::min(bytes.size(), end - at);
    TJob& job = Jobs_.back();
    bool feed = false;
    {
      std::lock_guard lock(Mutex_);
      const std::span<const std::uint8_t> taken = bytes.first(length);
      job.Pending.insert(job.Pending.end(), taken.begin(), taken.end());
      feed = job.Pending.size() >= kDirectoryFeedBytes;
    }
    if (feed) Schedule(job);
    bytes = bytes.subspan(length);
    at += length;
  }
}

void TDeflateOnWorkers::StartJob() {
  try {
    const std::size_t begin = Jobs_.size() * kDeflateBlockSize;
    const std::size_t primed = DictionaryLength(begin);
    auto block = std::make_unique<TGrowingBlock>(std::span(Input_).subspan(begin - primed, primed));
    Jobs_.emplace_back().Block = std::move(block);
  } catch (const std::bad_alloc&) {
    StartRefused_ = true;  // Finish deflates what is left on its thread
  }
}

void TDeflateOnWorkers::Schedule(TJob& job) {
  {
    std::lock_guard lock(Mutex_);
    if (job.Running || job.Done) return;
    job.Running = true;
  }
  try {
    Feeds_->Scheduler().Submit(*Feeds_, [this, &job] { Feed(job); });
  } catch (const std::bad_alloc&) {
    std::lock_guard lock(Mutex_);
    job.Running = false;  // Finish feeds it on its thread
  }
}

void TDeflateOnWorkers::Feed(TJob& job) noexcept {
  for (;;) {
    TBuffer bytes;
    bool complete = false;
    {
      std::lock_guard lock(Mutex_);
      bytes.swap(job.Pending);
      complete = job.Complete;
      if (bytes.empty() && !complete) {
        job.Running = false;
        break;
      }
    }
    try {
      job.Block->Append(bytes);
      // Ends the block only once nothing more can be pending.
      if (complete) {
        std::lock_guard lock(Mutex_);
        if (!job.Pending.empty()) continue;
      }
      if (complete) {
        TDeflatedBlock result = job.Block->Finish(false);
        std::lock_guard lock(Mutex_);
        job.Result = std::move(result);
        job.Done = true;
        job.Running = false;
        break;
      }
    } catch (...) {
      std::lock_guard lock(Mutex_);
      job.Failure = std::current_exception();
      job.Done = true;
      job.Running = false;
      break;
    }
  }
  Fed_.notify_all();
}

TBuffer TDeflateOnWorkers::Finish() {
  {
    std::unique_lock lock(Mutex_);
    Fed_.wait(lock, [this] {
      return std::none_of(Jobs_.begin(), Jobs_.end(), [](const TJob& job) { return job.Running; });
    });
  }
  // No feed runs now: what is left is finished here, the last block as the
  // last.
  std::vector<TDeflatedBlock> blocks;
  blocks.reserve(Jobs_.size());
  for (std::size_t index = 0; index < Jobs_.size(); ++index) {
    TJob& job = Jobs_[index];
    if (!job.Done) {
      job.Block->Append(job.Pending);
      job.Pending = TBuffer();
      job.Result = job.Block->Finish(index + 1 == Jobs_.size() && !StartRefused_);
      job.Done = true;
    }
    if (job.Failure) std::rethrow_exception(job.Failure);
    blocks.push_back(std::move(job.Result));
  }
  return FinishBlockStream(Input_, std::move(blocks));
}

}  // namespace arkwell
