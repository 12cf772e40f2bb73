// Carries members from the walk to the archive writer.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/Member.h"
#include "engine/MemberWriter.h"
#include "engine/Scheduler.h"

namespace arkwell {

class TMemberPipeline {
 public:
  virtual ~TMemberPipeline() = default;
  // Called before the next file is opened, with the size its listing
  // reported: waits for earlier members to be committed until one of that
  // size fits what the pipeline may hold, so that memory stays bounded while
  // it is read. Raises what a commit raised.
  virtual void Admit(std::uint64_t size) = 0;
  // Takes the next member, in walk order, as OpenMember made it (or with its
  // Data read already). Members are read, digested and committed in that
  // order; Add raises what a commit raised.
  virtual void Add(TMember member) = 0;
  // Commits every member still pending; raises what a commit raised.
  virtual void Finish() = 0;
};

// A pipeline that reads members, digests them with compress as the run asks
// and commits them through writer (not owned; it must outlive the pipeline).
// With a scheduler that has workers (not owned; it must outlive the pipeline)
// it reads and digests on them and commits on its committer
// (ParallelPipeline.h), without one all on the calling thread; the archive and
// the console are the same.
std::unique_ptr<TMemberPipeline> MakeMemberPipeline(TMemberWriter& writer, bool compress,
                                                    TScheduler* scheduler);

}  // namespace arkwell
