#include "archiver/RunArchiver.h"

#include <new>
#include <string>
#include <vector>

#include "archiver/ArchiverCommandLine.h"
#include "archiver/BuildArchive.h"
#include "platform/Console.h"
#include "platform/ConsoleText.h"
#include "platform/Errors.h"
#include "platform/Process.h"

namespace arkwell {

namespace {

// Exit statuses, so that a script can tell a complete archive from one with
// files left out, and either from none at all.
constexpr int kComplete = 0;   // the archive holds every file of the tree
constexpr int kNoArchive = 1;  // an error, the source or the target message
constexpr int kRefused = 2;    // the command line was refused
constexpr int kLeftOut = 3;    // finished, but something was left out with a warning

// Member buffers below this are reused from the heap rather than mapped and
// faulted in afresh for each member (measured: a store-only run over 40
// files of 1 to 9 MB took 0.36 s with glibc's defaults, 0.22 s so); larger
// ones are mapped afresh, in large pages (engine/Member.cpp).
constexpr std::size_t kReusedBuffers = std::size_t{32} << 20;

// The message may hold names and paths from outside: escaped as progress
// lines are, so that it stays one line.
int Report(const char* kind, const std::string& message) {
  platform::WriteError(std::string(kind) + ": " + ConsoleText(message) + "\n");
  return kNoArchive;
}

// The lines still gathered for standard output come before the error: when
// they cannot be written, that failure came first and is the one reported.
int ReportAfterLines(const char* kind, const std::string& message) {
  try {
    platform::FlushOutput();
  } catch (const EError& error) {
    return Report(error.Kind(), error.what());
  }
  return Report(kind, message);
}

// Standard output may go nowhere: what was left out is also counted on
// standard error.
int ExitStatusOf(const TBuildOutcome& outcome) {
  if (!outcome.Finished) return kNoArchive;
  if (outcome.FilesLeftOut == 0 && outcome.DirectoriesLeftOut == 0) return kComplete;
  platform::WriteError(std::to_string(outcome.FilesLeftOut) + " files and " +
                       std::to_string(outcome.DirectoriesLeftOut) +
                       " directories could not be added\n");
  return kLeftOut;
}

int RefuseCommandLine(const std::vector<std::string>& arguments, TFormatGeneration generation) {
  platform::WriteLine("incorrect number of parameters");
  platform::FlushOutput();
  if (NamesAbsolutePathAsOption(arguments)) {
    const char* program = generation == TFormatGeneration::Two ? "Arkwell2" : "Arkwell3";
    platform::WriteError(std::string("put absolute paths after --: ") + program +
                         " [/compress] [/encrypt] -- <archive> <source directory>\n");
  }
  return kRefused;
}

}  // namespace

int RunArchiver(int argc, const char* const* argv, TFormatGeneration generation) {
  return RunArchiver(argc, argv, generation, platform::OnlineCores());
}

int RunArchiver(int argc, const char* const* argv, TFormatGeneration generation,
                unsigned workersForTest) {
  platform::InitProcess();
  platform::KeepHeapBlocksBelow(kReusedBuffers);
  // A line a member, often tens of thousands: written in large pieces.
  platform::GatherOutputLines();
  std::vector<std::string> arguments(argv + 1, argv + argc);
  try {
    TArchiverSettings settings;
    if (!ParseCommandLine(arguments, settings)) return RefuseCommandLine(arguments, generation);
    const TBuildOutcome outcome = BuildArchive(settings, generation, workersForTest);
    platform::FlushOutput();
    return ExitStatusOf(outcome);
  } catch (const EError& error) {
    return ReportAfterLines(error.Kind(), error.what());
  } catch (const std::bad_alloc&) {
    return ReportAfterLines("EOutOfMemory", "out of memory");
  }
}

}  // namespace arkwell
