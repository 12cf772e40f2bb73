// The program entry of ArkwellUnpack.
#pragma once

namespace arkwell {

// Exit statuses.
inline constexpr int kUnpackSucceeded = 0;
inline constexpr int kUnpackFailed = 1;      // archive unfinished, member damaged or not extracted
inline constexpr int kUnpackUsageFault = 2;  // the command line is wrong

// Parses the arguments (argv[1..argc-1]) and lists, tests or extracts the
// archive, members on one worker thread per online core. Every fault is
// reported on standard error with the archive's path; a command-line fault
// gets the usage line instead. Returns the exit status.
int RunUnpacker(int argc, const char* const* argv);

// The same on a given number of workers: a test seam, so that tests can
// compare one worker with several; the console, the exit status and the
// extracted tree are the same for any count.
int RunUnpacker(int argc, const char* const* argv, unsigned workers);

}  // namespace arkwell
