#include "archiver/BuildArchive.h"

#include "engine/Scheduler.h"
#include "engine/TreeArchive.h"
#include "platform/ArchiveTarget.h"
#include "platform/Console.h"
#include "platform/ConsoleText.h"
#include "platform/File.h"
#include "platform/HostNames.h"

namespace arkwell {

namespace {

// A line for each member's name, then one for what was left out, which it
// counts.
class TProgressLines final : public TFileNotices {
 public:
  void Notice(const TFileNotice& notice) override {
    if (!notice.StoredName.empty()) platform::WriteLine(ConsoleText(notice.StoredName));
    if (notice.Outcome == TFileOutcome::Added || notice.Outcome == TFileOutcome::Failed) return;
    platform::WriteLine(
        ConsoleText("Warning: Could not add \"" + std::string(notice.DiskPath) + "\""));
    // A directory left out has no stored name.
    ++(notice.StoredName.empty() ? Outcome.DirectoriesLeftOut : Outcome.FilesLeftOut);
  }

  TBuildOutcome Outcome{true};
};

}  // namespace

TBuildOutcome BuildArchive(const TArchiverSettings& settings, TFormatGeneration generation,
                           unsigned workers) {
  if (!platform::IsExistingDirectory(settings.SourceDir)) {
    platform::WriteLine("could not access source directory \"" + ConsoleText(settings.SourceDir) +
                        "\"");
    return {};
  }
  // Made before any thread starts, so that every thread leaves the
  // interrupting signals to the one that removes the temporary.
  std::optional<platform::TArchiveTarget> archive =
      platform::TArchiveTarget::Create(settings.ArchivePath);
  if (!archive) {
    platform::WriteLine("could not create target archive \"" + ConsoleText(settings.ArchivePath) +
                        "\"");
    return {};
  }
  // The process's threads, for the members and the directory alike; none on
  // one core.
  const std::unique_ptr<TScheduler> scheduler = SchedulerForThreads(workers);
  TTreeArchive tree(*archive, generation,
                    TTreeOptions{settings.CompressEntries, settings.ScrambleEntries},
                    scheduler.get());
  TProgressLines lines;
  tree.AddTree(settings.SourceDir, lines);
  // Every line out before the archive is finished: a console that fails
  // leaves no archive.
  platform::FlushOutput();
  tree.Finish();
  return lines.Outcome;
}

}  // namespace arkwell
