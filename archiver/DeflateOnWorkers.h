// The forced compression step for the directory on several threads, while
// the walk goes on. The bytes are those of every TForcedDeflater, for any
// number of threads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <span>

#include "archiver/WorkerPool.h"
#include "transforms/Buffer.h"
#include "transforms/ForcedDeflater.h"

namespace arkwell {

// Hands each block to a worker as soon as a byte after it shows that it is
// not the last, so that when the input ends only its last block is left to
// deflate.
//
// Threading: every member function is called from one thread.
class TDeflateOnWorkers final : public TForcedDeflater {
 public:
  // workers: threads to deflate on; with 1, or when the system starts none,
  // Finish deflates every block on the calling thread.
  explicit TDeflateOnWorkers(unsigned workers);
  // Drops the blocks not yet started and waits for the running ones.
  ~TDeflateOnWorkers() override;
  TDeflateOnWorkers(const TDeflateOnWorkers&) = delete;
  TDeflateOnWorkers& operator=(const TDeflateOnWorkers&) = delete;

  void Append(std::span<const std::uint8_t> bytes) override;
  std::size_t Size() const override { return Input_.size(); }
  // Raises for the first block that failed.
  TBuffer Finish() override;

 private:
  struct TJob;

  void StartKnownBlocks();
  void StartBlock();
  void Run(TJob& job) noexcept;

  unsigned Workers_;
  TBuffer Input_;
  std::deque<TJob> Jobs_;  // blocks started, in order; deque: jobs stay in place
  bool StartRefused_ = false;
  std::mutex Mutex_;
  std::condition_variable Ran_;
  std::size_t JobsRun_ = 0;  // guarded by Mutex_
  // Last: its threads are joined before the jobs they work on go.
  std::optional<TWorkerPool> Pool_;
};

}  // namespace arkwell
