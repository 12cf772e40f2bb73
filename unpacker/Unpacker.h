// The program entry of ArkwellUnpack.
#pragma once

namespace arkwell {

// Exit statuses.
inline constexpr int kUnpackSucceeded = 0;
inline constexpr int kUnpackFailed = 1;      // archive unfinished, member damaged or not extracted
inline constexpr int kUnpackUsageFault = 2;  // the command line is wrong

// Parses the arguments (argv[1..argc-1]) and lists, tests or extracts the
// archive. Every fault is reported on standard error with the archive's path;
// a command-line fault gets the usage line instead. Returns the exit status.
int RunUnpacker(int argc, const char* const* argv);

}  // namespace arkwell
