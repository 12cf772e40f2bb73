/*
 * Deflates a whole buffer block by block, on a pool where that pays and otherwise in a plain loop,
 * then joins the results in block order.
 */
#include "archiver/CompressOnWorkers.h"

#include <algorithm>
#include <exception>
#include <latch>
#include <system_error>
#include <vector>

#include "archiver/WorkerPool.h"
#include "transforms/BlockCompress.h"

namespace arkwell {

void CompressForcedOnWorkers(TBuffer& buffer, unsigned workers) {
  const std::size_t count = DeflateBlockCount(buffer.size());
  std::vector<TDeflatedBlock> blocks(count);
  std::vector<std::exception_ptr> failures(count);
  // Each index writes only its own block and failure, so the threads need no lock.
  auto deflate = [&](std::size_t index) noexcept {
    try {
      blocks[index] = DeflateBlock(buffer, index);
    } catch (...) {
      failures[index] = std::current_exception();
    }
  };

  bool deflated = false;
  if (workers > 1 && count > 1) {
    try {
      // Declared before the pool, so it is destroyed after it and outlives the tasks that count it
      // down.
      std::latch done(static_cast<std::ptrdiff_t>(count));
      TWorkerPool pool(static_cast<unsigned>(std::min<std::size_t>(workers, count)));
      for (std::size_t i = 0; i < count; ++i) {
        pool.Submit([&deflate, &done, i] {
          deflate(i);
          done.count_down();
        });
      }
      done.wait();
      deflated = true;
    } catch (const std::system_error&) {
      // No thread could start: deflate on this one below.
    }
  }
  if (!deflated) {
    for (std::size_t i = 0; i < count; ++i) deflate(i);
  }

  // Checked before the join, which overwrites buffer; the lowest failed block decides the error,
  // whichever thread ended first.
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  JoinDeflatedBlocks(blocks, buffer);
}

}  // namespace arkwell
