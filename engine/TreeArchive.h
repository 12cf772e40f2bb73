// Archiving a directory tree: the walk, the member pipeline and the archive
// writer put together, with no console. Which files are met, in which order
// and under which names is the walk's (Walk.h); the bytes are those of a run
// on one thread, whatever the scheduler's workers.
#pragma once

#include <string>
#include <vector>

#include "engine/DeflateOnWorkers.h"
#include "engine/FileNotice.h"
#include "engine/Scheduler.h"
#include "format/ArchiveWriter.h"
#include "format/ByteSink.h"
#include "format/FormatRules.h"
#include "platform/ArchiveTarget.h"
#include "platform/File.h"

namespace arkwell {

struct TTreeOptions {
  bool Compress = false;  // each member's zlib stream kept where strictly shorter
  bool Scramble = false;  // each member scrambled
};

// Adds every file below sourceDir (an existing directory, as the user named
// it) to archive, passing over the files of the ids in skip (the archive
// itself, the one it replaces), with one notice per file or directory met,
// in walk order. A member's failure (a read that fails, a file of 2 GiB or
// more) ends the run after its notice and is raised (EError,
// std::bad_alloc), as is what TArchiveWriter or notices raise; the members
// before it are in the archive. The members are read and digested on
// scheduler's workers and committed on its committer (not owned; null: all
// on the calling thread).
void AddTree(TArchiveWriter& archive, const std::string& sourceDir,
             std::vector<platform::TFileId> skip, const TTreeOptions& options,
             TScheduler* scheduler, TFileNotices& notices);

// One archive of one tree, written into an archive target the caller made:
// its directory is compressed on the scheduler's workers while the members
// are added.
class TTreeArchive {
 public:
  // target, scheduler: not owned; they must outlive the tree archive (a null
  // scheduler: all on the calling thread). Writes the placeholder header;
  // raises EInOutError.
  TTreeArchive(platform::TArchiveTarget& target, TFormatGeneration generation,
               const TTreeOptions& options, TScheduler* scheduler);

  // AddTree into this archive, the file being written and the one it
  // replaces passed over.
  void AddTree(const std::string& sourceDir, TFileNotices& notices);
  // Writes the directory and the header, closes the file and gives it the
  // archive's name. After a raise from AddTree do not call Finish: the
  // target's destructor removes the file.
  void Finish();

 private:
  platform::TArchiveTarget& Target_;
  TTreeOptions Options_;
  TFileSink Sink_;
  TScheduler* Scheduler_;  // for the members and the directory's blocks alike
  TDeflateOnWorkers Directory_;
  TArchiveWriter Writer_;
};

}  // namespace arkwell
