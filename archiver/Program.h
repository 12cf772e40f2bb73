// The program entry shared by the archivers; each hands in its generation.
#pragma once

#include "format/Records.h"

namespace arkwell {

// Parses the arguments (argv[1..argc-1]) and makes one build run. Returns the
// exit status: 0, also after the usage and source or target messages; 1 when
// an error ended the run, after one report on standard error.
int RunArchiver(int argc, const char* const* argv, TFormatGeneration generation);

// The same with members digested on workers threads (the programs pass the
// number of online cores); the archive and the console are the same for any
// count.
int RunArchiver(int argc, const char* const* argv, TFormatGeneration generation, unsigned workers);

}  // namespace arkwell
