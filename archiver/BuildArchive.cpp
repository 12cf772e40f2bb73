#include "archiver/BuildArchive.h"

#include "archiver/DeflateOnWorkers.h"
#include "archiver/MemberPipeline.h"
#include "archiver/MemberWriter.h"
#include "archiver/Walk.h"
#include "engine/Scheduler.h"
#include "format/ArchiveWriter.h"
#include "format/ByteSink.h"
#include "platform/ConsoleText.h"
#include "platform/Platform.h"

namespace arkwell {

namespace {

// Walks the source tree and commits every member through members.
void AddMembers(const TArchiverSettings& settings, platform::TFile& archive, TMemberWriter& members,
                TScheduler* scheduler) {
  std::unique_ptr<TMemberPipeline> pipeline =
      MakeMemberPipeline(members, settings.CompressEntries, scheduler);
  WalkSourceTree(platform::AbsoluteDirectoryPath(settings.SourceDir), archive.Id(), *pipeline);
  pipeline->Finish();
}

}  // namespace

void BuildArchive(const TArchiverSettings& settings, TFormatGeneration generation,
                  unsigned workers) {
  const TFormatRules rules = WriterRules(generation);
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
  // One pool for the members and the directory; with one core, no thread.
  std::optional<TScheduler> scheduler;
  if (workers > 1) scheduler.emplace(workers);
  TScheduler* const threads = scheduler ? &*scheduler : nullptr;
  TFileSink sink(*archive);
  // A directory of many members takes level 9 a second or more on one core:
  // its blocks are deflated while the walk goes on.
  TDeflateOnWorkers directory(threads);
  TArchiveWriter writer(sink, rules, directory);
  TMemberWriter members(writer, settings.CompressEntries, settings.ScrambleEntries);
  AddMembers(settings, *archive, members, threads);
  // Every line out before the archive is finished: a console that fails
  // leaves it unfinished.
  platform::FlushOutput();
  writer.Finish();
  archive->Close();
}

}  // namespace arkwell
