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

// Member buffers below this are reused from the heap rather than mapped and
// faulted in afresh for each member (measured: a store-only run over 40
// files of 1 to 9 MB took 0.36 s with glibc's defaults, 0.22 s so); larger
// ones are mapped afresh, in large pages (engine/Member.cpp).
constexpr std::size_t kReusedBuffers = std::size_t{32} << 20;

// The message may hold names and paths from outside: escaped as progress
// lines are, so that it stays one line.
int Report(const char* kind, const std::string& message) {
  platform::WriteError(std::string(kind) + ": " + ConsoleText(message) + "\n");
  return 1;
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
    if (ParseCommandLine(arguments, settings)) {
      BuildArchive(settings, generation, workersForTest);
    } else {
      platform::WriteLine("incorrect number of parameters");
    }
    platform::FlushOutput();
    return 0;
  } catch (const EError& error) {
    return ReportAfterLines(error.Kind(), error.what());
  } catch (const std::bad_alloc&) {
    return ReportAfterLines("EOutOfMemory", "out of memory");
  }
}

}  // namespace arkwell
