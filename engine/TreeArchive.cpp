#include "engine/TreeArchive.h"

#include <memory>

#include "engine/MemberPipeline.h"
#include "engine/MemberWriter.h"
#include "engine/Walk.h"

namespace arkwell {

namespace {

// The threads of a run on that many: none for one, the calling thread doing
// everything then.
std::unique_ptr<TScheduler> SchedulerFor(unsigned threads) {
  return threads > 1 ? std::make_unique<TScheduler>(threads) : nullptr;
}

void AddTreeOn(TArchiveWriter& archive, const std::string& sourceDir, const platform::TFileId& skip,
               const TTreeOptions& options, TScheduler* scheduler, TFileNotices& notices) {
  TMemberWriter members(archive, options.Compress, options.Scramble, notices);
  std::unique_ptr<TMemberPipeline> pipeline =
      MakeMemberPipeline(members, options.Compress, scheduler);
  WalkSourceTree(platform::AbsoluteDirectoryPath(sourceDir), skip, *pipeline);
  pipeline->Finish();
}

}  // namespace

void AddTree(TArchiveWriter& archive, const std::string& sourceDir, const platform::TFileId& skip,
             const TTreeOptions& options, TFileNotices& notices) {
  const std::unique_ptr<TScheduler> scheduler = SchedulerFor(options.Threads);
  AddTreeOn(archive, sourceDir, skip, options, scheduler.get(), notices);
}

// A directory of many members takes level 9 a second or more on one core:
// its blocks are deflated while the walk goes on.
TTreeArchive::TTreeArchive(platform::TFile& file, TFormatGeneration generation,
                           const TTreeOptions& options)
    : File_(file),
      Options_(options),
      Sink_(file),
      Scheduler_(SchedulerFor(options.Threads)),
      Directory_(Scheduler_.get()),
      Writer_(Sink_, WriterRules(generation), Directory_) {}

void TTreeArchive::AddTree(const std::string& sourceDir, TFileNotices& notices) {
  AddTreeOn(Writer_, sourceDir, File_.Id(), Options_, Scheduler_.get(), notices);
}

void TTreeArchive::Finish() {
  Writer_.Finish();
  File_.Close();
}

}  // namespace arkwell
