// Set-ups for real faults: special files, a small tmpfs, an unprivileged
// user. Each helper is one OS call or two; on Windows each reports that the
// host cannot (PosixHostFaults.cpp, WindowsHostFaults.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace arkwell::test {

// Create a FIFO, a bound Unix socket, a character device (like /dev/null).
// False when the host refuses; errno then says why.
bool MakeFifo(const fs::path& path);
bool MakeSocket(const fs::path& path);
bool MakeNullDevice(const fs::path& path);

// A tmpfs of the given size mounted on an existing directory for the
// object's lifetime. Mounted() is false when the host refuses.
class TTmpfsMount {
 public:
  TTmpfsMount(const fs::path& directory, std::uint64_t bytes);
  ~TTmpfsMount();
  TTmpfsMount(const TTmpfsMount&) = delete;
  TTmpfsMount& operator=(const TTmpfsMount&) = delete;

  bool Mounted() const { return Mounted_; }

 private:
  fs::path Directory_;
  bool Mounted_ = false;
};

// The prefix that runs a program as user and group 65534 without
// supplementary groups, or the reason why this host cannot (not root, no
// setpriv, setpriv refused).
struct TUnprivileged {
  std::vector<std::string> Prefix;
  std::string Unavailable;  // empty when Prefix can be used
};
TUnprivileged UnprivilegedUser();

// Copies program into directory, readable and runnable by everyone; returns
// the copy's path.
std::string CopyProgram(const std::string& program, const fs::path& directory);

}  // namespace arkwell::test
