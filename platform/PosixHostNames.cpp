// Paths and the host's rules for names on POSIX hosts.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/HostNames.h"
#include "platform/PosixHost.h"

namespace arkwell::platform {

bool IsExistingDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string AbsoluteDirectoryPath(const std::string& path) {
  std::string joined;
  if (!path.starts_with('/')) {
    std::vector<char> cwd(4096);
    while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
      if (errno != ERANGE) RaisePosixError("get the current directory for", path, errno);
      cwd.resize(cwd.size() * 2);
    }
    joined = cwd.data();
    joined += '/';
  }
  joined += path;
  // Drop "." levels and doubled separators; ".." stays, since a lexical
  // ".." is wrong across a symbolic link.
  std::string result;
  std::size_t start = 0;
  while (start <= joined.size()) {
    std::size_t end = joined.find('/', start);
    if (end == std::string::npos) end = joined.size();
    std::string_view level(joined.data() + start, end - start);
    if (!level.empty() && level != ".") {
      result += '/';
      result += level;
    }
    start = end + 1;
  }
  result += '/';
  return result;
}

char PathSeparator() {
  return '/';
}

std::string HostNameFault(std::string_view) {
  return {};
}

void FoldNameCase(std::string&) {}

}  // namespace arkwell::platform
