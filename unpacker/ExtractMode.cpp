/*
 * Turns each notice from the extraction into console output. The files are written by
 * ExtractMembers, which gets the listener defined here and reports each member's outcome through
 * it.
 */
#include "unpacker/ExtractMode.h"

#include "engine/MemberNotice.h"
#include "platform/Console.h"
#include "platform/ConsoleText.h"
#include "platform/TargetDirectory.h"

namespace arkwell {

namespace {

class TExtractLines final : public TMemberNotices {
 public:
  explicit TExtractLines(TFaultReport& report) : Report_(report) {}

  void Notice(const TMemberNotice& notice) override {
    if (notice.Outcome == TMemberOutcome::Done) {
      platform::WriteLine(ConsoleText(notice.Name));
    } else if (notice.Outcome == TMemberOutcome::Skipped) {
      platform::WriteLine(ConsoleText(notice.Message));
    } else {
      // Only this branch raises the fault count, so a skipped member leaves the exit status at
      // success.
      Report_.Fault(notice.Message);
    }
  }

 private:
  TFaultReport& Report_;
};

}  // namespace

void RunExtractMode(TByteSource& source, const TArchiveDirectory& directory,
                    const std::string& targetPath, const TExtractOptions& options,
                    TFaultReport& report) {
  TExtractLines lines(report);
  // Comes first, so that it is in force before ExtractMembers writes anything.
  platform::RemoveTemporariesOnInterrupt();
  ExtractMembers(source, directory, targetPath, options, lines);
}

}  // namespace arkwell
