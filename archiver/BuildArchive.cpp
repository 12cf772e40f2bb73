#include "archiver/BuildArchive.h"

#include "engine/TreeArchive.h"
#include "platform/ConsoleText.h"
#include "platform/Platform.h"

namespace arkwell {

namespace {

// A line for each member's name, then one for what was left out.
class TProgressLines final : public TFileNotices {
 public:
  void Notice(const TFileNotice& notice) override {
    if (!notice.StoredName.empty()) platform::WriteLine(ConsoleText(notice.StoredName));
    if (notice.Outcome == TFileOutcome::NotOpened || notice.Outcome == TFileOutcome::NameRefused) {
      platform::WriteLine(
          ConsoleText("Warning: Could not add \"" + std::string(notice.DiskPath) + "\""));
    }
  }
};

}  // namespace

void BuildArchive(const TArchiverSettings& settings, TFormatGeneration generation,
                  unsigned workers) {
  if (!platform::IsExistingDirectory(settings.SourceDir)) {
    platform::WriteLine("could not access source directory \"" + ConsoleText(settings.SourceDir) +
                        "\"");
    return;
  }
  std::optional<platform::TFile> archive = platform::TFile::Create(settings.ArchivePath);
  if (!archive) {
    platform::WriteLine("could not create target archive \"" + ConsoleText(settings.ArchivePath) +
                        "\"");
    return;
  }
  TTreeArchive tree(*archive, generation,
                    TTreeOptions{settings.CompressEntries, settings.ScrambleEntries, workers});
  TProgressLines lines;
  tree.AddTree(settings.SourceDir, lines);
  // Every line out before the archive is finished: a console that fails
  // leaves it unfinished.
  platform::FlushOutput();
  tree.Finish();
}

}  // namespace arkwell
