// The Windows side of the fault set-ups: FIFOs, sockets, device nodes, tmpfs
// mounts and user switching are POSIX-only, so each reports that it cannot;
// the tests that need them skip.
#include <cerrno>

#include "support/HostFaults.h"

namespace arkwell::test {

namespace {

bool Unsupported() {
  errno = ENOSYS;
  return false;
}

}  // namespace

bool MakeFifo(const fs::path&) {
  return Unsupported();
}
bool MakeSocket(const fs::path&) {
  return Unsupported();
}
bool MakeNullDevice(const fs::path&) {
  return Unsupported();
}

TTmpfsMount::TTmpfsMount(const fs::path& directory, std::uint64_t) : Directory_(directory) {}

TTmpfsMount::~TTmpfsMount() = default;

TUnprivileged UnprivilegedUser() {
  return {{}, "switching to an unprivileged user is POSIX-only"};
}

std::string CopyProgram(const std::string& program, const fs::path& directory) {
  fs::create_directories(directory);
  const fs::path copy = directory / fs::path(program).filename();
  fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
  return copy.string();
}

}  // namespace arkwell::test
