// The member pipeline on several threads. The walk's thread opens each file
// and hands it over; workers read it and digest it (TMemberDigest's parts);
// a committing thread of the pipeline's own commits the members in walk
// order, so that the walk goes on while members are written.
//
// The archive, the console lines and the errors are exactly those of the
// one-thread pipeline: every member is read, digested and committed as there,
// a streamed one (TMemberWriter::Streams) read in pieces by its commit, and
// commits happen in walk order. When a commit raises, nothing after it is
// committed and the error leaves the next Admit, Add or Finish; Add returns
// only once every member up to one whose Failure is already set has been
// committed, so the walk opens nothing past it. After a raise the pipeline is
// only to be destroyed.
//
// Memory: members in flight (added, not yet committed) are charged their
// size, twice when compressed (the bytes read and their stream), and their
// name; a streamed member only its name. Admit, before a file is opened, waits
// for commits until a member of its listed size fits the budget, and Add does
// the same for what it is given. A member larger than the budget is admitted
// once nothing else is in flight, so memory stays within the budget plus the
// largest member and its stream. Admit also waits while the members not yet
// read hold the openers of too many directories (each a descriptor), so that
// descriptors stay far below any limit.
//
// Members up to one deflate block are read and digested by the workers in
// batches, since waking a worker costs about as much as reading and digesting
// one of them; a batch goes in flight and to a worker when it is full, before
// any other member and before the walk's thread waits, and it wakes the
// committing thread once, when it is done.
// Larger members are read on the walk's thread, each deflate block handed out
// as soon as its bytes are in. Once a member is digested it is charged only
// what it holds, so that the next large member can be read while it waits for
// its commit.
//
// Threading: Admit, Add, Finish and the destructor are called from one thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/MemberPipeline.h"
#include "engine/WorkerPool.h"

namespace arkwell {

class TParallelPipeline final : public TMemberPipeline {
 public:
  // writer: not owned, it must outlive the pipeline; only the committing
  // thread uses it. workers: at least 1. budget: bytes that members in
  // flight may be charged. Raises std::system_error when not even one worker,
  // or the committing thread, can be started.
  TParallelPipeline(TMemberWriter& writer, bool compress, unsigned workers, std::size_t budget);
  // Waits for the commit under way, then stops: reads and digests not yet
  // started are dropped, running ones are waited for, members not committed
  // are discarded.
  ~TParallelPipeline() override;

  void Admit(std::uint64_t size) override;
  void Add(TMember member) override;
  void Finish() override;

 private:
  struct TSlot;
  using TLock = std::unique_lock<std::mutex>;

  std::size_t ChargeOf(std::uint64_t size, std::size_t nameLength, bool streamed) const;
  void WaitForRoom(std::size_t charge, bool opensFile);
  void RaiseIfFailed() const;
  void HandOverBatch();
  void ReadAndDigest(const std::vector<TSlot*>& batch) noexcept;
  void Settle(TSlot& slot);
  void Release(const void* held);
  void StartParts(TSlot& slot);
  void SubmitPart(TSlot& slot, std::size_t part);
  // True when the read failed; the slot may be gone once it returns.
  bool ReadInParts(TSlot& slot);
  void PartDone(TSlot& slot) noexcept;
  void CommitInOrder() noexcept;

  TMemberWriter& Writer_;
  bool Compress_;
  std::size_t Budget_;

  std::mutex Mutex_;
  std::condition_variable HeadReady_;  // the committing thread waits on it
  std::condition_variable Progress_;   // the walk's thread waits on it
  // The walk's thread's alone: members gathered for the next batch, not yet
  // in flight, and what they will be charged.
  std::vector<std::unique_ptr<TSlot>> Batch_;
  std::size_t BatchBytes_ = 0;
  std::size_t BatchCharge_ = 0;
  std::size_t BatchHeld_ = 0;  // at most this many directories besides Held_'s
  const void* BatchLastHeld_ = nullptr;
  // Guarded by Mutex_:
  std::deque<std::unique_ptr<TSlot>> InFlight_;  // in walk order, not yet taken to commit
  std::size_t Charged_ = 0;
  std::unordered_map<const void*, std::size_t> Held_;  // members holding each directory
  std::uint64_t Added_ = 0;
  std::uint64_t Committed_ = 0;
  std::exception_ptr Failure_;  // what a commit raised
  bool Stopping_ = false;

  // Its threads are joined before the slots they work on go.
  TWorkerPool Pool_;
  // Last: started once everything it uses is in place; joined by the
  // destructor.
  std::thread Committer_;
};

}  // namespace arkwell
