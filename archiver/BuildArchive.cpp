#include "archiver/BuildArchive.h"

#include "archiver/CompressOnWorkers.h"
#include "archiver/MemberPipeline.h"
#include "archiver/MemberWriter.h"
#include "archiver/Walk.h"
#include "format/Header.h"
#include "format/Limits.h"
#include "platform/ConsoleText.h"
#include "platform/Errors.h"
#include "platform/Platform.h"
#include "transforms/Scramble.h"
#include "transforms/Seeds.h"

namespace arkwell {

namespace {

// Walks the source tree and appends every member through writer.
void AddMembers(const TRunSettings& settings, platform::TFile& archive, TMemberWriter& writer,
                unsigned workers) {
  std::unique_ptr<TMemberPipeline> pipeline =
      MakeMemberPipeline(writer, settings.CompressEntries, workers);
  WalkSourceTree(platform::AbsoluteDirectoryPath(settings.SourceDir), archive.Id(), *pipeline);
  pipeline->Finish();
}

// Appends the directory deflated from its records at dirOffset; fills the
// header's DirOffset and DirSize.
void AppendDirectory(platform::TFile& archive, TDeflateOnWorkers& records, std::uint32_t dirOffset,
                     const TKeying& keying, TAPKHeader& header) {
  if (records.Size() >= kPositionLimit) {
    throw ERangeError("the directory does not fit its 32-bit size field");
  }
  header.DirOffset = dirOffset;
  header.DirSize = static_cast<std::uint32_t>(records.Size());
  TBuffer directory = records.Finish();
  if (!EndsBelowPositionLimit(dirOffset, directory.size())) {
    throw ERangeError("the directory would take the archive to 4 GiB or beyond");
  }
  ScrambleBuffer(directory, DirectorySeed(header.DirOffset, header.DirSize, keying),
                 PreStepOf(header));
  archive.Write(directory);
}

}  // namespace

void BuildArchive(const TRunSettings& settings, TFormatGeneration generation, unsigned workers) {
  const TKeying keying = MakeKeying(generation);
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
  TAPKHeader header = PlaceholderHeader(generation);
  WriteHeader(*archive, header);

  // A directory of many members takes level 9 a second or more on one core:
  // its blocks are deflated while the walk goes on.
  TDeflateOnWorkers directory(workers);
  TMemberWriter writer(*archive, static_cast<std::uint32_t>(HeaderLength(header.Version)), keying,
                       PreStepOf(header), settings.ScrambleEntries, &directory);
  AddMembers(settings, *archive, writer, workers);
  AppendDirectory(*archive, directory, writer.Position(), keying, header);

  archive->SeekToStart();
  WriteHeader(*archive, header);
  archive->Close();
}

}  // namespace arkwell
