#include "engine/MemberPipeline.h"

#include "engine/Limits.h"
#include "engine/ParallelPipeline.h"

namespace arkwell {

namespace {

// Reads, digests and commits each member as it comes; a streamed one is
// read by its commit.
class TSerialPipeline final : public TMemberPipeline {
 public:
  TSerialPipeline(TMemberWriter& writer, bool compress) : Writer_(writer), Compress_(compress) {}

  void Admit(std::uint64_t) override {}  // nothing is ever pending
  void Add(TMember member) override {
    if (member.Directory) OpenMember(member);
    if (!member.File || !Writer_.Streams(member.OriginalSize)) {
      if (member.File) ReadMember(member);
      DigestMember(member, Compress_);
    }
    Writer_.Commit(member);
  }
  void Finish() override {}

 private:
  TMemberWriter& Writer_;
  bool Compress_;
};

}  // namespace

std::unique_ptr<TMemberPipeline> MakeMemberPipeline(TMemberWriter& writer, bool compress,
                                                    TScheduler* scheduler) {
  if (scheduler != nullptr && scheduler->Workers() > 0) {
    return std::make_unique<TParallelPipeline>(writer, compress, *scheduler, kInFlightBudget);
  }
  // No worker could start: the one-thread pipeline gives the same archive.
  return std::make_unique<TSerialPipeline>(writer, compress);
}

}  // namespace arkwell
