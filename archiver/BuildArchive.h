// One build run: creates, fills and finishes one archive.
#pragma once

#include "archiver/CommandLine.h"
#include "format/Records.h"

namespace arkwell {

// Builds the archive settings ask for in the given generation, digesting
// members and compressing the directory on `workers` threads. Prints the
// source and target messages and returns when the source or the archive
// cannot be used; every other failure is raised (EError, std::bad_alloc) and
// leaves the archive with its placeholder header.
void BuildArchive(const TRunSettings& settings, TFormatGeneration generation, unsigned workers);

}  // namespace arkwell
