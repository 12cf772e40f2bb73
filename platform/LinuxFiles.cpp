// The file calls that only Linux has, besides unnamed files
// (LinuxUnnamedFile.cpp): a rename that refuses to replace, a directory
// opened only as the base of relative calls.
#include <fcntl.h>
#include <stdio.h>

#include "platform/PosixHost.h"

namespace arkwell::platform {

int RenameWithoutReplacing(int directory, const char* from, const char* to) {
  return ::renameat2(directory, from, directory, to, RENAME_NOREPLACE);
}

int OpenDirectoryAsBase(const char* directory) {
  return ::open(directory, O_PATH | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace arkwell::platform
