#include "unpacker/TestMode.h"

#include <string>
#include <vector>

#include "platform/Platform.h"
#include "unpacker/MemberFailure.h"
#include "unpacker/MemberRunner.h"

namespace arkwell {

namespace {

class TTestSteps final : public TMemberSteps {
 public:
  TTestSteps(TByteSource& source, const TArchiveDirectory& directory, TFaultReport& report)
      : Source_(source),
        Directory_(directory),
        Report_(report),
        Faults_(std::min(directory.Entries.size(), kMembersInFlight)) {}

  void Prepare(std::size_t, TMemberRunner&) override {}

  // A batch ends once it holds 1 MiB of data or 256 members, so that large
  // members spread over the workers and small ones go in few hand-overs.
  bool EndsBatch(std::size_t index) override {
    BatchBytes_ += Directory_.Entries[index].OriginalSize;
    ++BatchMembers_;
    const bool ends = BatchBytes_ >= (1 << 20) || BatchMembers_ >= 256;
    if (ends) BatchBytes_ = 0, BatchMembers_ = 0;
    return ends;
  }

  void Work(std::size_t index) noexcept override {
    const TAPKEntry& entry = Directory_.Entries[index];
    try {
      ReadMemberData(Source_, Directory_, entry, [](std::span<const std::uint8_t>) {});
    } catch (...) {
      FaultOf(index) = MemberFailure(entry.Name, "tested", std::current_exception());
    }
  }

  void Finish(std::size_t index) override {
    std::string fault = std::move(FaultOf(index));
    FaultOf(index).clear();
    if (fault.empty()) return;
    ++Damaged_;
    Report_.Fault(fault);
  }

  std::size_t Damaged() const { return Damaged_; }

 private:
  std::string& FaultOf(std::size_t index) { return Faults_[index % Faults_.size()]; }

  TByteSource& Source_;
  const TArchiveDirectory& Directory_;
  TFaultReport& Report_;
  std::vector<std::string> Faults_;
  std::size_t Damaged_ = 0;
  std::uint64_t BatchBytes_ = 0;  // of the batch being gathered
  std::size_t BatchMembers_ = 0;
};

}  // namespace

void RunTestMode(TByteSource& source, const TArchiveDirectory& directory, unsigned workers,
                 TFaultReport& report) {
  TTestSteps steps(source, directory, report);
  TMemberRunner::RunMembers(directory.Entries.size(), workers, steps);
  const std::size_t count = directory.Entries.size();
  const std::size_t damaged = steps.Damaged();
  platform::WriteLine("tested " + std::to_string(count) +
                      (count == 1 ? " member: " : " members: ") + std::to_string(count - damaged) +
                      " intact, " + std::to_string(damaged) + " damaged");
}

}  // namespace arkwell
