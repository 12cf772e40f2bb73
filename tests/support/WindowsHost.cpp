// Facts of a Windows host for the tests.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "support/TestSupport.h"

namespace arkwell::test {

bool IsWindowsHost() {
  return true;
}

// The C++ library's narrow form of a path is UTF-8 here, but the programs see
// names in the ANSI code page.
std::string HostName(const fs::path& name) {
  const std::wstring& wide = name.native();
  if (wide.empty()) return {};
  const int size = ::WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), narrow.data(), size,
                        nullptr, nullptr);
  return narrow;
}

}  // namespace arkwell::test
