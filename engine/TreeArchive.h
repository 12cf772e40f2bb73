// Archiving a directory tree: the walk, the member pipeline and the archive
// writer put together, with no console. Which files are met, in which order
// and under which names is the walk's (Walk.h); the bytes are those of a run
// on one thread, whatever the thread count.
#pragma once

#include <string>
#include <vector>

#include "engine/DeflateOnWorkers.h"
#include "engine/FileNotice.h"
#include "format/ArchiveWriter.h"
#include "format/ByteSink.h"
#include "format/FormatRules.h"
#include "platform/ArchiveTarget.h"
#include "platform/File.h"

namespace arkwell {

struct TTreeOptions {
  bool Compress = false;  // each member's zlib stream kept where strictly shorter
  bool Scramble = false;  // each member scrambled
  unsigned Threads = 1;   // threads that read and digest members (at least 1)
};

// Adds every file below sourceDir (an existing directory, as the user named
// it) to archive, passing over the files of the ids in skip (the archive
// itself, the one it replaces), with one notice per file or directory met,
// in walk order. A member's failure (a read that fails, a file of 2 GiB or
// more) ends the run after its notice and is raised (EError,
// std::bad_alloc), as is what TArchiveWriter or notices raise; the members
// before it are in the archive.
void AddTree(TArchiveWriter& archive, const std::string& sourceDir,
             std::vector<platform::TFileId> skip, const TTreeOptions& options,
             TFileNotices& notices);

// One archive of one tree, written into an archive target the caller made:
// its directory is compressed on options.Threads threads while the members
// are added.
class TTreeArchive {
 public:
  // target: not owned; it must outlive the tree archive. Writes the
  // placeholder header; raises EInOutError.
  TTreeArchive(platform::TArchiveTarget& target, TFormatGeneration generation,
               const TTreeOptions& options);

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
  TDeflateOnWorkers Directory_;
  TArchiveWriter Writer_;
};

}  // namespace arkwell
