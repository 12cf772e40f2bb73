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
  for (std::size_t index = 0; index < count; ++index) {
    // Its slot is free once it is admitted.
    run.Admit({kMemberCharge, nullptr});
    steps.Prepare(index, run);
    const TCharge charge{kMemberCharge, steps.Holds(index)};
    run.Add(std::make_unique<TMemberItem>(steps, index), charge, TItemWork::Batched);
    if (steps.EndsBatch(index)) run.HandOver();
  }
  run.Drain();
}

}  // namespace arkwell
