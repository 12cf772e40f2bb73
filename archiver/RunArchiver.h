// The program entry shared by the archivers; each hands in its generation.
#pragma once

#include "format/FormatRules.h"

namespace arkwell {

// Parses the arguments (argv[1..argc-1]) and makes one build run on one
// worker per online core. Returns the exit status: 0 when the archive holds
// every file of the tree; 1 when no archive was made (an error ended the run,
// after one report on standard error, or the source or target message); 2
// when the command line was refused; 3 when the archive is finished but
// files or directories were left out with a warning, counted in a last line
// on standard error.
int RunArchiver(int argc, const char* const* argv, TFormatGeneration generation);

// A test seam: the same on workersForTest threads, so that tests can set one
// run against another (tests/e2e/ParallelDriver.cpp). The archive and the
// console are the same for any count.
int RunArchiver(int argc, const char* const* argv, TFormatGeneration generation,
                unsigned workersForTest);

}  // namespace arkwell
