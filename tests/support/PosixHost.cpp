// Facts of a POSIX host for the tests.
#include "support/TestSupport.h"

namespace arkwell::test {

bool IsWindowsHost() {
  return false;
}

std::string HostName(const fs::path& name) {
  return name.string();
}

}  // namespace arkwell::test
