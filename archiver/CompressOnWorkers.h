// The forced compression step for large buffers (the directory), in the
// blocks of BlockCompress.h on several threads. The bytes are the same for
// any number of threads, and those of CompressBuffer when the buffer is one
// block long.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <span>

#include "archiver/WorkerPool.h"
#include "format/Records.h"

namespace arkwell {

// Builds the zlib stream of bytes appended piece by piece: each block goes to
// a worker as soon as a byte after it shows that it is not the last, so that
// when the input ends only its last block is left to deflate.
//
// Threading: every member function is called from one thread.
class TDeflateOnWorkers {
 public:
  // workers: threads to deflate on; with 1, or when the system starts none,
  // Finish deflates every block on the calling thread.
  explicit TDeflateOnWorkers(unsigned workers);
  // Drops the blocks not yet started and waits for the running ones.
  ~TDeflateOnWorkers();
  TDeflateOnWorkers(const TDeflateOnWorkers&) = delete;
  TDeflateOnWorkers& operator=(const TDeflateOnWorkers&) = delete;

  void Append(std::span<const std::uint8_t> bytes);
  // Bytes appended so far.
  std::size_t Size() const { return Input_.size(); }
  // The zlib stream of everything appended; called once. Raises
  // ECompressionError when zlib fails and std::bad_alloc when memory runs
  // out, for the first block that failed.
  TBuffer Finish();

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

// Replaces buffer by its zlib stream, deflating its blocks on up to workers
// threads (the calling thread alone when workers is 1 or the system starts
// none). Raises ECompressionError when zlib fails and std::bad_alloc when
// memory runs out; buffer is then unchanged.
void CompressForcedOnWorkers(TBuffer& buffer, unsigned workers);

}  // namespace arkwell
