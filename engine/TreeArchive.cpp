/*
 * Walks a source directory and passes its members through a pipeline to an archive writer.
 * TTreeArchive keeps that writer, its sink and its target between calls, so each AddTree goes on
 * with the same archive until Finish ends it.
 */
#include "engine/TreeArchive.h"

#include <memory>
#include <utility>

#include "engine/MemberPipeline.h"
#include "engine/MemberWriter.h"
#include "engine/Walk.h"
#include "platform/HostNames.h"

namespace arkwell {

void AddTree(TArchiveWriter& archive, const std::string& sourceDir,
             std::vector<platform::TFileId> skip, const TTreeOptions& options,
             TScheduler* scheduler, TFileNotices& notices) {
  TMemberWriter members(archive, options.Compress, options.Scramble, notices);
  // Declared after the writer it uses, so destroyed first: a parallel pipeline's destructor still
  // waits for a commit under way.
  std::unique_ptr<TMemberPipeline> pipeline =
      MakeMemberPipeline(members, options.Compress, scheduler);
  WalkSourceTree(platform::AbsoluteDirectoryPath(sourceDir), std::move(skip), *pipeline);
  // The walk may end with members in flight; a parallel pipeline destroyed without this call would
  // discard them.
  pipeline->Finish();
}

// A directory of many members takes level 9 a second or more on one core:
// its blocks are deflated while the walk goes on.
TTreeArchive::TTreeArchive(platform::TArchiveTarget& target, TFormatGeneration generation,
                           const TTreeOptions& options, TScheduler* scheduler)
    : Target_(target),
      Options_(options),
      Sink_(target.File()),
      Scheduler_(scheduler),
      Directory_(scheduler),
      Writer_(Sink_, WriterRules(generation), Directory_) {}

void TTreeArchive::AddTree(const std::string& sourceDir, TFileNotices& notices) {
  arkwell::AddTree(Writer_, sourceDir, {Target_.WrittenId(), Target_.PreviousId()}, Options_,
                   Scheduler_, notices);
}

void TTreeArchive::Finish() {
  // The writer ends first, since its output goes through the target's file.
  Writer_.Finish();
  Target_.Finish();
}

}  // namespace arkwell
