// The forced compression step for the directory on several threads, while
// the walk goes on. The bytes are those of every TForcedDeflater, for any
// number of threads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "engine/Scheduler.h"
#include "transforms/Buffer.h"
#include "transforms/ForcedDeflater.h"

namespace arkwell {

// Deflates each block on a worker while its bytes arrive (TGrowingBlock), a
// feed at a time, and ends it as a middle block once a byte after it shows
// that it is not the last; when the input ends, only what the last block was
// given since its last feed is left to deflate.
//
// Threading: Append and Size are called from one thread at a time, Finish
// after the last Append; feeds run on the scheduler's workers.
class TDeflateOnWorkers final : public TForcedDeflater {
 public:
  // scheduler: not owned, it must outlive the deflater. Null, or one without
  // workers: Finish deflates every block on the calling thread.
  explicit TDeflateOnWorkers(TScheduler* scheduler);
  // Drops the feeds not yet started and waits for the running ones.
  ~TDeflateOnWorkers() override;
  TDeflateOnWorkers(const TDeflateOnWorkers&) = delete;
  TDeflateOnWorkers& operator=(const TDeflateOnWorkers&) = delete;

  void Append(std::span<const std::uint8_t> bytes) override;
  std::size_t Size() const override { return Input_.size(); }
  // Raises for the first block that failed.
  TBuffer Finish() override;

 private:
  struct TJob;

  void Give(std::span<const std::uint8_t> bytes);
  void StartJob();
  void Schedule(TJob& job);
  void Feed(TJob& job) noexcept;

  TBuffer Input_;
  std::deque<TJob> Jobs_;  // one a block begun, in order; deque: jobs stay in place
  bool StartRefused_ = false;
  std::mutex Mutex_;
  std::condition_variable Fed_;
  // Last: its feeds are waited for before the jobs they work on go. Set
  // while blocks are deflated on workers.
  std::optional<TTaskGroup> Feeds_;
};

}  // namespace arkwell
