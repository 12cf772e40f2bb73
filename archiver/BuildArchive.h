// One build run: creates, fills and finishes one archive.
#pragma once

#include "archiver/ArchiverCommandLine.h"
#include "format/FormatRules.h"

namespace arkwell {

// Builds the archive settings ask for in the given generation, digesting
// members and compressing the directory on `workers` threads (the programs
// pass the number of online cores; the bytes are the same for any count). Prints the
// source and target messages and returns when the source or the archive
// cannot be used; every other failure is raised (EError, std::bad_alloc) and
// leaves the archive with its placeholder header.
void BuildArchive(const TArchiverSettings& settings, TFormatGeneration generation,
                  unsigned workers);

}  // namespace arkwell
