/*
 * Runs the member test on the given workers and turns its notices into fault lines and a closing
 * summary. TestMembers does the checking and calls the listener, which keeps the count that the
 * summary needs.
 */
#include "unpacker/TestMode.h"

#include <string>

#include "engine/MemberNotice.h"
#include "engine/TestMembers.h"
#include "platform/Console.h"

namespace arkwell {

namespace {

// Reports each damaged member and counts them.
class TTestLines final : public TMemberNotices {
 public:
  explicit TTestLines(TFaultReport& report) : Report_(report) {}

  void Notice(const TMemberNotice& notice) override {
    if (notice.Outcome == TMemberOutcome::Done) return;
    // A plain counter without a lock, so notices must arrive one at a time.
    ++Damaged_;
    Report_.Fault(notice.Message);
  }

  std::size_t Damaged() const { return Damaged_; }

 private:
  TFaultReport& Report_;
  std::size_t Damaged_ = 0;
};

}  // namespace

void RunTestMode(TByteSource& source, const TArchiveDirectory& directory, unsigned workers,
                 TFaultReport& report) {
  TTestLines lines(report);
  TestMembers(source, directory, workers, lines);
  const std::size_t count = directory.Entries.size();
  // Read only after TestMembers has returned; the subtraction below relies on at most one damage
  // notice per member.
  const std::size_t damaged = lines.Damaged();
  platform::WriteLine("tested " + std::to_string(count) +
                      (count == 1 ? " member: " : " members: ") + std::to_string(count - damaged) +
                      " intact, " + std::to_string(damaged) + " damaged");
}

}  // namespace arkwell
