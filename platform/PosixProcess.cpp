// Process set-up on POSIX hosts; what only Linux has is in LinuxProcess.cpp.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Process.h"

namespace arkwell::platform {

namespace {

// A standard descriptor the program was started without would go to the next
// file opened (the archive, an extracted member), and console lines with it.
// Each closed one is taken by /dev/null opened for reading only: a read sees
// the end at once, a write fails like any failed console write. A process
// that cannot have even that stops before it opens anything.
void OpenClosedStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number: fd itself, since the ones below it are open.
    if (::open("/dev/null", O_RDONLY) != fd) ::_exit(1);
  }
}

}  // namespace

void InitProcess() {
  OpenClosedStandardDescriptors();
  ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace arkwell::platform
