#include "engine/MemberSteps.h"

#include <limits>
#include <memory>

namespace arkwell {

namespace {

// Members are counted, not weighed: each is charged the same, so that the
// budget admits kMembersInFlight of them.
constexpr std::size_t kMemberCharge = 1;

class TMemberItem final : public TOrderedItem {
 public:
  TMemberItem(TMemberSteps& steps, std::size_t index) : Steps_(steps), Index_(index) {}

  THeld Work() noexcept override {
    Steps_.Work(Index_);
    return {kMemberCharge, true};  // its slot and its directory, until it is finished
  }
  void Finish() override { Steps_.Finish(Index_); }

 private:
  TMemberSteps& Steps_;
  const std::size_t Index_;
};

}  // namespace

void RunMembers(std::size_t count, TScheduler& scheduler, TMemberSteps& steps) {
  // Batches end where the steps say, not by size.
  TOrderedRun run(scheduler, TRunLimits{kMembersInFlight * kMemberCharge, kExtractHeldLevels,
                                        std::numeric_limits<std::uint64_t>::max(),
                                        std::numeric_limits<std::size_t>::max()});
  bool batchBegins = true;
  std::size_t admitted = 0;  // members the last admission made room for, left
  for (std::size_t index = 0; index < count; ++index) {
    // Room for a batch at a time: the caller waits once a batch, not once a
    // member. Its slots are free once it is admitted.
    if (batchBegins || admitted == 0) {
      run.Admit({kMemberBatchMembers * kMemberCharge, nullptr});
      admitted = kMemberBatchMembers;
    }
    --admitted;
    steps.Prepare(index, run);
    const TCharge charge{kMemberCharge, steps.Holds(index)};
    run.Add(std::make_unique<TMemberItem>(steps, index), charge, TItemWork::Batched);
    batchBegins = steps.EndsBatch(index);
    if (batchBegins) run.HandOver();
  }
  run.Drain();
}

}  // namespace arkwell
