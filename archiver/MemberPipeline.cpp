/*
 * Supplies the one-thread pipeline, in which a member is digested and committed within a single
 * Add call.
 */
#include "archiver/MemberPipeline.h"

namespace arkwell {

namespace {

// Digests and commits each member as it comes.
class TSerialPipeline final : public TMemberPipeline {
 public:
  TSerialPipeline(TMemberWriter& writer, bool compress) : Writer_(writer), Compress_(compress) {}

  void Add(TMember member) override {
    DigestMember(member, Compress_);
    // An error raised here leaves through Add, so the caller stops at this member.
    Writer_.Commit(member);
  }
  // Nothing is ever pending between calls.
  void Finish() override {}

 private:
  TMemberWriter& Writer_;
  bool Compress_;
};

}  // namespace

std::unique_ptr<TMemberPipeline> MakeMemberPipeline(TMemberWriter& writer, bool compress,
                                                    unsigned /*workers*/) {
  return std::make_unique<TSerialPipeline>(writer, compress);
}

}  // namespace arkwell
