// The standard streams on POSIX hosts.
#include <signal.h>
#include <unistd.h>

#include "platform/Console.h"
#include "platform/Errors.h"
#include "platform/HostConsole.h"
#include "platform/PosixHost.h"

namespace arkwell::platform {

namespace host {

void WriteStandardOutput(std::span<const std::uint8_t> data) {
  WriteAll(STDOUT_FILENO, data, "standard output");
}

// isatty gives 0 for a file or a pipe and also for a closed descriptor, so a failed query counts
// as no terminal.
bool StandardOutputIsTerminal() {
  return ::isatty(STDOUT_FILENO) == 1;
}

void WriteStandardError(std::string_view text) {
  try {
    WriteAll(STDERR_FILENO,
             std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
             "standard error");
  } catch (const EInOutError&) {
    // Nowhere left to report it.
  }
}

}  // namespace host

// The signal's default action ends the process inside write, before WriteAll could see EPIPE and
// raise.
void EndQuietlyWhenOutputReaderGoes() {
  ::signal(SIGPIPE, SIG_DFL);
}

}  // namespace arkwell::platform
