#include "engine/TreeArchive.h"

#include <memory>

#include "engine/MemberPipeline.h"
#include "engine/MemberWriter.h"
#include "engine/Walk.h"

namespace arkwell {

void AddTree(TArchiveWriter& archive, const std::string& sourceDir, const platform::TFileId& skip,
             const TTreeOptions& options, TFileNotices& notices) {
  TMemberWriter members(archive, options.Compress, options.Scramble, notices);
  std::unique_ptr<TMemberPipeline> pipeline =
      MakeMemberPipeline(members, options.Compress, options.Threads);
  WalkSourceTree(platform::AbsoluteDirectoryPath(sourceDir), skip, *pipeline);
  pipeline->Finish();
}

// A directory of many members takes level 9 a second or more on one core:
// its blocks are deflated while the walk goes on.
TTreeArchive::TTreeArchive(platform::TFile& file, TFormatGeneration generation,
                           const TTreeOptions& options)
    : File_(file),
      Options_(options),
      Sink_(file),
      Directory_(options.Threads),
      Writer_(Sink_, WriterRules(generation), Directory_) {}

void TTreeArchive::AddTree(const std::string& sourceDir, TFileNotices& notices) {
  arkwell::AddTree(Writer_, sourceDir, File_.Id(), Options_, notices);
}

void TTreeArchive::Finish() {
  Writer_.Finish();
  File_.Close();
}

}  // namespace arkwell
