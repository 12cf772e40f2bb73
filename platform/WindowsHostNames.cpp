// Paths and the host's rules for names on Windows hosts.
#include <string_view>
#include <vector>

#include "platform/HostNames.h"
#include "platform/WindowsHost.h"
#include "platform/WindowsNames.h"

namespace arkwell::platform {

bool IsExistingDirectory(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return attributes & FILE_ATTRIBUTE_DIRECTORY;
  BY_HANDLE_FILE_INFORMATION info;
  return InformationOf(path, info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string AbsoluteDirectoryPath(const std::string& path) {
  std::string full(MAX_PATH, '\0');
  for (;;) {
    const DWORD length =
        ::GetFullPathNameA(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) RaiseLastWindowsError("make absolute", path);
    if (length < full.size()) {
      full.resize(length);
      break;
    }
    full.resize(length);
  }
  if (!full.ends_with('\\')) full += '\\';
  return full;
}

char PathSeparator() {
  return '\\';
}

std::string HostNameFault(std::string_view name) {
  return WindowsNameFault(name);
}

// CharUpperBuffA folds by the ANSI code page, the one names are held in.
// Names are far shorter than its 32-bit count.
void FoldNameCase(std::string& name) {
  ::CharUpperBuffA(name.data(), static_cast<DWORD>(name.size()));
}

}  // namespace arkwell::platform
