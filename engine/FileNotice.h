// What became of each file the walk met, told to the caller of an archiving
// run in walk order, so that the caller (a program's console, the library's
// callback) decides what the user sees.
#pragma once

#include <string_view>

#include "platform/File.h"

namespace arkwell {

enum class TFileOutcome {
  Added,        // its member goes into the archive
  Failed,       // the run ends at it: the failure is raised after the notice
  NotOpened,    // left out: it could not be opened (OpenFailure says why)
  NameRefused,  // left out: its name holds the stored-name separator
  NotListed,    // left out with all below it: a directory that could not be listed
};

struct TFileNotice {
  TFileOutcome Outcome = TFileOutcome::Added;
  // Its member's name; empty for a directory left out, which has none.
  std::string_view StoredName;
  // For what was left out: its path on disk.
  std::string_view DiskPath;
  // For NotOpened: the system's text and code (code 0 for a path that is
  // there but not a regular file).
  const platform::TOpenFailure* OpenFailure = nullptr;
};

// Threading: Notice is called on one thread at a time, in walk order, before
// the member's bytes are written (so a write that fails is raised after its
// notice). What it raises ends the run and is raised by the run.
class TFileNotices {
 public:
  virtual ~TFileNotices() = default;
  virtual void Notice(const TFileNotice& notice) = 0;
};

}  // namespace arkwell
