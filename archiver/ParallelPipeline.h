// The member pipeline on several threads: members are read and committed in
// walk order on the calling thread, and digested (TMemberDigest's parts) on a
// pool of workers meanwhile.
//
// The archive, the console lines and the errors are exactly those of the
// one-thread pipeline: commits happen in walk order on the calling thread,
// and Add returns only once every member before a member whose Failure is
// already set has been committed, so the walk reads nothing past it. When a
// commit raises, the error leaves Add or Finish as it would in the one-thread
// run; the pipeline is then only to be destroyed.
//
// Memory: members in flight (added, not yet committed) are charged their
// size, twice when compressed (the bytes read and their stream), and their
// name. Admit, before a file is read, waits for commits until a member of its
// listed size fits the budget, and Add does the same for what it is given. A
// member larger than the budget is admitted once nothing else is in flight,
// so memory stays within the budget plus the largest member and its stream.
//
// Small members are handed to the workers in batches, since waking a worker
// costs about as much as digesting one of them; a batch is handed over at the
// latest when a commit has to wait.
//
// Threading: Add, Finish and the destructor are called from one thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "archiver/MemberPipeline.h"
#include "archiver/WorkerPool.h"

namespace arkwell {

class TParallelPipeline final : public TMemberPipeline {
 public:
  // writer: not owned, it must outlive the pipeline. workers: at least 1.
  // budget: bytes that members in flight may be charged. Raises
  // std::system_error when not even one worker can be started.
  TParallelPipeline(TMemberWriter& writer, bool compress, unsigned workers, std::size_t budget);
  // Stops the workers: digests not yet started are dropped, running ones
  // are waited for. Members not committed are discarded.
  ~TParallelPipeline() override;

  void Admit(std::uint64_t size) override;
  void Add(TMember member) override;
  void Finish() override;

 private:
  struct TSlot;

  std::size_t ChargeOf(std::uint64_t size, std::size_t nameLength) const;
  void MakeRoomFor(std::size_t charge);
  void Start(TSlot& slot);
  void HandOverBatch();
  void PartDone(TSlot& slot) noexcept;
  bool HeadDigested();
  void CommitHead();
  void CommitDigested();

  TMemberWriter& Writer_;
  bool Compress_;
  std::size_t Budget_;
  std::size_t Charged_ = 0;
  std::deque<std::unique_ptr<TSlot>> InFlight_;  // in walk order
  std::vector<TSlot*> Batch_;                    // digests not yet handed over
  std::size_t BatchBytes_ = 0;
  std::mutex Mutex_;
  std::condition_variable Digested_;
  // Last: its threads are joined before the slots they work on go.
  TWorkerPool Pool_;
};

}  // namespace arkwell
