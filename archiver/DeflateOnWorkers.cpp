/*
 * Deflates input while it is still arriving. Append gathers the bytes and queues a job for each
 * block known not to be the last; Run, on a worker, fills in that job's result or failure. Finish
 * waits for the queued jobs, then passes their blocks on with the whole input.
 */
#include "archiver/DeflateOnWorkers.h"

#include <new>
#include <system_error>
#include <vector>

#include "transforms/BlockCompress.h"

namespace arkwell {

struct TDeflateOnWorkers::TJob {
  TBuffer Input;  // the block's dictionary, then the block
  std::size_t DictionaryLength = 0;
  TDeflatedBlock Result;
  std::exception_ptr Failure;
};

TDeflateOnWorkers::TDeflateOnWorkers(unsigned workers) : Workers_(workers) {}

TDeflateOnWorkers::~TDeflateOnWorkers() = default;

void TDeflateOnWorkers::Append(std::span<const std::uint8_t> bytes) {
  Input_.insert(Input_.end(), bytes.begin(), bytes.end());
  if (Workers_ > 1) StartKnownBlocks();
}

// The count of jobs is also the index of the next block: with two started, the third starts once
// the input exceeds three block sizes.
void TDeflateOnWorkers::StartKnownBlocks() {
  // A block is known not to be the last once a byte follows it.
  while (!StartRefused_ && Input_.size() > (Jobs_.size() + 1) * kDeflateBlockSize) StartBlock();
}

void TDeflateOnWorkers::StartBlock() {
  try {
    if (!Pool_) Pool_.emplace(Workers_);
    const std::size_t begin = Jobs_.size() * kDeflateBlockSize;
    const std::size_t primed = DictionaryLength(begin);
    // A copy: Input_ may move as it grows.
    TJob job;
    // The copy begins primed bytes before the block, so the dictionary and the block lie side by
    // side.
    job.Input.assign(Input_.begin() + static_cast<std::ptrdiff_t>(begin - primed),
                     Input_.begin() + static_cast<std::ptrdiff_t>(begin + kDeflateBlockSize));
    job.DictionaryLength = primed;
    TJob& started = Jobs_.emplace_back(std::move(job));
    try {
      Pool_->Submit([this, &started] { Run(started); });
    } catch (...) {
      // A job left here without a task would never be counted in JobsRun_, and Finish would wait
      // for ever.
      Jobs_.pop_back();
      throw;
    }
  } catch (const std::system_error&) {
    StartRefused_ = true;  // Finish deflates the rest on its thread
  } catch (const std::bad_alloc&) {
    StartRefused_ = true;
  }
}

void TDeflateOnWorkers::Run(TJob& job) noexcept {
  try {
    const std::span<const std::uint8_t> input(job.Input);
    job.Result =
        DeflateBlock(input.first(job.DictionaryLength), input.subspan(job.DictionaryLength), false);
  } catch (...) {
    job.Failure = std::current_exception();
  }
  // Frees the copied input now; otherwise the copies would pile up until the end.
  job.Input = TBuffer();
  {
    std::lock_guard lock(Mutex_);
    // Counted after a failure too, since Finish waits for every job before it looks at any.
    ++JobsRun_;
  }
  Ran_.notify_one();
}

TBuffer TDeflateOnWorkers::Finish() {
  {
    std::unique_lock lock(Mutex_);
    Ran_.wait(lock, [this] { return JobsRun_ == Jobs_.size(); });
  }
  std::vector<TDeflatedBlock> blocks;
  blocks.reserve(Jobs_.size());
  for (TJob& job : Jobs_) {
    if (job.Failure) std::rethrow_exception(job.Failure);
    blocks.push_back(std::move(job.Result));
  }
  return FinishBlockStream(Input_, std::move(blocks));
}

}  // namespace arkwell
