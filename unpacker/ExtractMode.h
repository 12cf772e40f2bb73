// Extraction: every member written as a file below the target directory.
#pragma once

#include <string>

#include "format/ArchiveReader.h"
#include "format/ByteSource.h"
#include "unpacker/FaultReport.h"

namespace arkwell {

struct TExtractOptions {
  bool Overwrite = false;  // replace an existing regular file or symbolic link
  bool Skip = false;       // leave an existing regular file or symbolic link, as done
  unsigned Workers = 1;    // threads that inflate, check and write members
};

// Extracts the members below the directory at targetPath, inflating, checking and writing them on
// options.Workers threads; what the console shows and what the target holds
// afterwards are those of a run on one thread. Each member's name (control
// bytes escaped) is printed, in directory order, once its file is complete.
//
// A member is written under a temporary name in its directory and given its
// own name only once its length and CRC-32 checked out, so no entry under a
// member's name ever holds part of a file; an interrupting signal removes the
// temporaries (platform::RemoveTemporariesOnInterrupt). Nothing that exists is
// replaced, unless Overwrite lets a regular file or a symbolic link be
// replaced (never a directory); with Skip a member whose name a regular file
// or a symbolic link has is not written and printed as "<name> skipped:
// exists already", which is no fault. A member is reported, in directory
// order, and
// skipped when its name is refused (CheckStoredName), when its name is taken,
// when a level of its path is a symbolic link or not a directory (never
// followed), or when anything fails while it is extracted (damaged data, a
// failed write, exhausted memory): its temporary is removed and the next
// member follows. Directories made for it stay. The target (and its missing
// parents) is made when the first member passes the name check, so that a
// run that selects no member, or whose every name is refused, makes nothing;
// a target that cannot be made ends the run with EInOutError. Data goes
// through fixed buffers on each worker. A failure to write to standard output
// ends the run with that error.
void RunExtractMode(TByteSource& source, const TArchiveDirectory& directory,
                    const std::string& targetPath, const TExtractOptions& options,
                    TFaultReport& report);

}  // namespace arkwell
