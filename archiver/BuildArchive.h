// One build run: creates, fills and finishes one archive.
#pragma once

#include <cstdint>

#include "archiver/ArchiverCommandLine.h"
#include "format/FormatRules.h"

namespace arkwell {

// What a build run came to.
struct TBuildOutcome {
  // False when the source or target message was printed: no archive made.
  bool Finished = false;
  // Left out with a warning: files, and directories with all below them.
  std::uint64_t FilesLeftOut = 0;
  std::uint64_t DirectoriesLeftOut = 0;
};

// Builds the archive settings ask for in the given generation, digesting
// members and compressing the directory on `workers` threads (the programs
// pass the number of online cores; the bytes are the same for any count).
// The archive is written to a temporary and takes its name only once
// finished. Prints the source and target messages and returns when the
// source or the archive cannot be used; every other failure is raised
// (EError, std::bad_alloc) after the temporary is removed, leaving whatever
// had the archive's name as it was.
TBuildOutcome BuildArchive(const TArchiverSettings& settings, TFormatGeneration generation,
                           unsigned workers);

}  // namespace arkwell
