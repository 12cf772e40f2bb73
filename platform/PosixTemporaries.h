// POSIX hosts only: the record of the temporary files that exist, so that an
// interrupting signal can remove them before the process ends.
#pragma once

#include <string>

#include "platform/File.h"

namespace arkwell::platform {

// Brackets each creation, renaming or removal of a temporary file, and says
// what came of it. Once an interrupt is being handled a new change waits for
// good (the process is about to end); the handler waits for the changes under
// way, so that no temporary is made or kept behind its back.
class TTemporaryChange {
 public:
  TTemporaryChange();
  ~TTemporaryChange();
  TTemporaryChange(const TTemporaryChange&) = delete;
  TTemporaryChange& operator=(const TTemporaryChange&) = delete;

  // The temporary name now exists in directory (a descriptor that stays open
  // while it is recorded) as the file id.
  void Created(int directory, const std::string& name, TFileId id);
  // The temporary name is gone: renamed, or removed.
  void Gone(const std::string& name);
};

}  // namespace arkwell::platform
