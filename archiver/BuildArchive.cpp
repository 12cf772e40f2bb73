#include "archiver/BuildArchive.h"

#include "archiver/DeflateOnWorkers.h"
#include "archiver/MemberPipeline.h"
#include "archiver/MemberWriter.h"
#include "archiver/Walk.h"
#include "format/ArchiveWriter.h"
#include "format/ByteSink.h"
#include "platform/ArchiveTarget.h"
#include "platform/ConsoleText.h"
#include "platform/Platform.h"

namespace arkwell {

namespace {

// Walks the source tree and commits every member through members.
void AddMembers(const TArchiverSettings& settings, const platform::TArchiveTarget& archive,
                TMemberWriter& members, unsigned workers) {
  std::unique_ptr<TMemberPipeline> pipeline =
      MakeMemberPipeline(members, settings.CompressEntries, workers);
  WalkSourceTree(platform::AbsoluteDirectoryPath(settings.SourceDir),
                 {archive.WrittenId(), archive.PreviousId()}, *pipeline);
  pipeline->Finish();
}

}  // namespace

TBuildOutcome BuildArchive(const TArchiverSettings& settings, TFormatGeneration generation,
                           unsigned workers) {
  const TFormatRules rules = WriterRules(generation);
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
  TFileSink sink(archive->File());
  // A directory of many members takes level 9 a second or more on one core:
  // its blocks are deflated while the walk goes on.
  TDeflateOnWorkers directory(workers);
  TArchiveWriter writer(sink, rules, directory);
  TMemberWriter members(writer, settings.CompressEntries, settings.ScrambleEntries);
  AddMembers(settings, *archive, members, workers);
  // Every line out before the archive is finished: a console that fails
  // leaves it unfinished.
  platform::FlushOutput();
  writer.Finish();
  archive->Finish();
  return {true, members.FilesLeftOut(), members.DirectoriesLeftOut()};
}

}  // namespace arkwell
