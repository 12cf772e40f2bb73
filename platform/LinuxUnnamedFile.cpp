// Files without a name, which only Linux has: O_TMPFILE, and linkat to give
// one its name once it is complete.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/PosixHost.h"

namespace arkwell::platform {

int OpenUnnamedFile(int directory) {
  return ::openat(directory, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
}

int OpenUnnamedSpool(const char* directory) {
  return ::open(directory, O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
}

// Through /proc, which any user may on any kernel; by the descriptor alone
// (AT_EMPTY_PATH, which older kernels grant only to a privileged process)
// where /proc is missing.
int LinkUnnamedFile(int fd, int directory, const char* to) {
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, proc.c_str(), directory, to, AT_SYMLINK_FOLLOW) == 0) return 0;
  if (errno != ENOENT) return -1;
  return ::linkat(fd, "", directory, to, AT_EMPTY_PATH);
}

}  // namespace arkwell::platform
