#include "engine/TestMembers.h"

#include <exception>
#include <string>
#include <vector>

#include "engine/Limits.h"
#include "engine/MemberFailure.h"
#include "engine/MemberSteps.h"
#include "engine/Scheduler.h"

namespace arkwell {

namespace {

// What a member's check found: no Error when intact.
struct TCheck {
  std::string Message;
  std::exception_ptr Error;
};

class TTestSteps final : public TMemberSteps {
 public:
  TTestSteps(TByteSource& source, const TArchiveDirectory& directory, TMemberNotices& notices)
      : Source_(source),
        Directory_(directory),
        Notices_(notices),
        Checks_(std::min(directory.Entries.size(), kMembersInFlight)) {}

  void Prepare(std::size_t, TOrderedRun&) override {}

  // A batch ends once it holds kMemberBatchBytes or kMemberBatchMembers, so
  // that large members spread over the workers and small ones go in few
  // hand-overs.
  bool EndsBatch(std::size_t index) override {
    BatchBytes_ += Directory_.Entries[index].OriginalSize;
    ++BatchMembers_;
    const bool ends = BatchBytes_ >= kMemberBatchBytes || BatchMembers_ >= kMemberBatchMembers;
    if (ends) BatchBytes_ = 0, BatchMembers_ = 0;
    return ends;
  }

  void Work(std::size_t index) noexcept override {
    const TAPKEntry& entry = Directory_.Entries[index];
    try {
      ReadMemberData(Source_, Directory_, entry, [](std::span<const std::uint8_t>) {});
    } catch (...) {
      TCheck& check = CheckOf(index);
      check.Error = std::current_exception();
      check.Message = MemberFailure(entry.Name, "tested", check.Error);
    }
  }

  void Finish(std::size_t index) override {
    const TCheck check = std::move(CheckOf(index));
    CheckOf(index) = TCheck();
    const TMemberOutcome outcome = check.Error ? TMemberOutcome::Failed : TMemberOutcome::Done;
    Notices_.Notice(
        TMemberNotice{Directory_.Entries[index].Name, outcome, check.Message, check.Error});
  }

 private:
  TCheck& CheckOf(std::size_t index) { return Checks_[index % Checks_.size()]; }

  TByteSource& Source_;
  const TArchiveDirectory& Directory_;
  TMemberNotices& Notices_;
  std::vector<TCheck> Checks_;
  std::uint64_t BatchBytes_ = 0;  // of the batch being gathered
  std::size_t BatchMembers_ = 0;
};

}  // namespace

void TestMembers(TByteSource& source, const TArchiveDirectory& directory, unsigned threads,
                 TMemberNotices& notices) {
  TTestSteps steps(source, directory, notices);
  // With one thread, none is started: everything runs on this one.
  TScheduler scheduler(threads > 1 ? threads : 0);
  RunMembers(directory.Entries.size(), scheduler, steps);
}

}  // namespace arkwell
