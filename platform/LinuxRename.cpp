// The rename that only Linux has: one that refuses to replace.
#include <fcntl.h>
#include <stdio.h>

#include "platform/PosixHost.h"

namespace arkwell::platform {

int RenameWithoutReplacing(int directory, const char* from, const char* to) {
  return ::renameat2(directory, from, directory, to, RENAME_NOREPLACE);
}

}  // namespace arkwell::platform
