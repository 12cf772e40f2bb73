/*
 * Puts the host into states that tests need: special files, a file system of limited size, a user
 * without root's rights and a program copy others can run. Failed system calls are reported
 * through return values or kept state, not as test failures, so the caller decides what to do on a
 * host that does not allow them.
 */
#include "support/HostFaults.h"

#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace arkwell::test {

bool MakeFifo(const fs::path& path) {
  return ::mkfifo(path.c_str(), 0644) == 0;
}

bool MakeSocket(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The size must stay below the array's, as strcpy also writes the terminating zero. On Linux the
  // array has 108 bytes, so 107 is the longest path.
  if (path.native().size() >= sizeof address.sun_path) return false;
  std::strcpy(address.sun_path, path.c_str());
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  // The socket file stays after the descriptor is closed.
  bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  // Also false when something already exists at the path, since bind does not replace it.
  return bound;
}

// Creating a device node normally needs root, so false is to be expected for other users.
bool MakeNullDevice(const fs::path& path) {
  return ::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;
}

// A failed mount does not throw; it is remembered in Mounted_. The open mode lets an unprivileged
// user write there too.
TTmpfsMount::TTmpfsMount(const fs::path& directory, std::uint64_t bytes) : Directory_(directory) {
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
  Mounted_ = ::mount("tmpfs", directory.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

TTmpfsMount::~TTmpfsMount() {
  // Only a mount made here is undone. MNT_DETACH takes it out of the tree at once even if files on
  // it are still open, where a plain unmount would fail as busy.
  if (Mounted_) ::umount2(Directory_.c_str(), MNT_DETACH);
}

TUnprivileged UnprivilegedUser() {
  if (::geteuid() != 0) return {{}, "switching to an unprivileged user needs root"};
  // The probe runs the harmless program true behind the same prefix. If setpriv is not installed,
  // the child exits with 127 and lands in the same branch as a refused switch.
  TUnprivileged user{{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}, ""};
  std::vector<std::string> probe = user.Prefix;
  probe.push_back("true");
  TScratchDir scratch;
  if (RunProgram(probe.front(), {probe.begin() + 1, probe.end()}, scratch.Path()).ExitStatus != 0) {
    return {{}, "setpriv is missing or cannot switch to user 65534"};
  }
  return user;
}

std::string CopyProgram(const std::string& program, const fs::path& directory) {
  fs::create_directories(directory);
  const fs::path copy = directory / fs::path(program).filename();
  fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
  // This comes to mode 0755, whatever the source file had, so that another user can run the copy.
  fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  return copy.string();
}

}  // namespace arkwell::test
