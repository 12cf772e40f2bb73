// The Windows side of the fault set-ups: FIFOs, sockets, device nodes, tmpfs
// mounts, user switching and closed descriptors are POSIX-only, so each
// reports that it cannot; the tests that need them skip.
// RunProgramIntoClosedPipe is in support/ProcessWindows.cpp, beside RunProgram.
#include <gtest/gtest.h>

#include <cerrno>

#include "e2e/HostFaults.h"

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

TRunResult RunProgramWithClosedStreams(const std::string& program, const std::vector<std::string>&,
                                       const fs::path&, TClosedStreams) {
  ADD_FAILURE() << "closed descriptors are POSIX-only; " << program << " was not run";
  return {};
}

}  // namespace arkwell::test
