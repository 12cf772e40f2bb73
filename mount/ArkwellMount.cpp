// arkwell-mount: an archive as a read-only directory.
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include <arkwell/arkwell.h>

#include "mount/MountCommandLine.h"
#include "mount/MountSession.h"

using namespace arkwell::mount;

// The exit status is 2 for a refused command line, 0 for printed help or version, else whatever
// RunMountSession returns.
int main(int argc, char** argv) {
  // With argc at 0 nothing is skipped: argv + 1 would lie past argv + argc.
  const TMountCommand command =
      ParseMountCommandLine(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  if (const auto* refused = std::get_if<TUsageError>(&command)) {
    std::fprintf(stderr, "arkwell-mount: %s\n%s\n", refused->Reason.c_str(), MountUsage());
    return 2;
  }
  if (const auto* action = std::get_if<TMountAction>(&command)) {
    if (*action == TMountAction::Help) {
      std::printf("%s\n", MountUsage());
    } else {
      std::printf("arkwell-mount %s\n", arkwell_version());
    }
    // Buffered output may fail only at the flush, hence 1.
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  return RunMountSession(std::get<TMountRequest>(command));
}
