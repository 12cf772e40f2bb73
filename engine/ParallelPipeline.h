// The member pipeline on the process's scheduler (engine/OrderedRun.h). The
// walk's thread opens each file and hands it over; workers read it and
// digest it (TMemberDigest's parts); the committer commits the members in
// walk order, so that the walk goes on while members are written.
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
// one of them; a batch goes to a worker when it is full, before any other
// member and before the walk's thread waits. Larger members are read on the
// walk's thread, each deflate block handed out as soon as its bytes are in.
// Once a member is digested it is charged only what it holds, so that the
// next large member can be read while it waits for its commit.
//
// Threading: Admit, Add, Finish and the destructor are called from one thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/MemberPipeline.h"
#include "engine/OrderedRun.h"
#include "engine/Scheduler.h"

namespace arkwell {

class TParallelPipeline final : public TMemberPipeline {
 public:
  // writer: not owned, it must outlive the pipeline; only the committer uses
  // it. scheduler: not owned, it must outlive the pipeline. budget: bytes that
  // members in flight may be charged.
  TParallelPipeline(TMemberWriter& writer, bool compress, TScheduler& scheduler,
                    std::size_t budget);
  // Waits for the commit under way, then stops: reads and digests not yet
  // started are dropped, running ones are waited for, members not committed
  // are discarded.
  ~TParallelPipeline() override = default;

  void Admit(std::uint64_t size) override;
  void Add(TMember member) override;
  void Finish() override;

 private:
  class TItem;

  std::size_t ChargeOf(std::uint64_t size, std::size_t nameLength, bool streamed) const;
  void SubmitPart(TItem& item, std::size_t part);
  void StartParts(TItem& item);
  // True when the read failed; the item may be gone once it returns.
  bool ReadInParts(TItem& item);
  void PartDone(TItem& item) noexcept;

  TMemberWriter& Writer_;
  const bool Compress_;
  // Last: it ends, and waits for its work, before what that work uses goes.
  TOrderedRun Run_;
};

}  // namespace arkwell
