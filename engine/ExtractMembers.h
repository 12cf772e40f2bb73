// Extraction: every member written as a file below the target directory.
// The OS side (levels opened without following links, temporaries, the final
// rename or link) is platform/TargetDirectory.h; what is extracted where, in
// which order and with which refusals is decided here.
#pragma once

#include <string>

#include "engine/MemberNotice.h"
#include "format/ArchiveReader.h"
#include "format/ByteSource.h"

namespace arkwell {

struct TExtractOptions {
  bool Overwrite = false;  // replace an existing regular file or symbolic link
  bool Skip = false;       // leave an existing regular file or symbolic link, as done
  unsigned Threads = 1;    // threads that inflate, check and write members
};

// Extracts the members below the directory at targetPath, inflating, checking and writing them on
// options.Threads threads; the notices and what the target holds afterwards
// are those of a run on one thread. Each member gets its notice, in directory
// order: Done once its file is complete under its name.
//
// A member is written under a temporary name in its directory and given its
// own name only once its length and CRC-32 checked out, so no entry under a
// member's name ever holds part of a file; a program that wants an
// interrupting signal to remove the temporaries calls
// platform::RemoveTemporariesOnInterrupt first (a library leaves the signals
// to the program it is in). Nothing that exists is
// replaced, unless Overwrite lets a regular file or a symbolic link be
// replaced (never a directory); with Skip (which excludes Overwrite) a member
// whose name a regular file or a symbolic link has is not written, and its
// notice is Skipped ("<name> skipped: exists already"): done all the same.
// A member is passed over, its notice saying why,
// when its name is refused (CheckStoredName, or reserved by the host:
// NameRefused), when its name is taken or a level of its path is a symbolic
// link or not a directory (never followed: InTheWay), or when anything fails
// while it is extracted (damaged data, a failed write, exhausted memory:
// Failed): its temporary is removed and the next member follows. Directories
// made for it stay. The target (and its missing parents) is made only when
// the first member has passed the name check, so that a run that selects no
// member, or whose every name is refused, makes nothing; a target that
// cannot be made ends the run (EInOutError). Data goes through fixed buffers
// on each thread. What
// notices raises ends the run and is raised here once every thread has
// stopped; the members whose notice was not given are taken back off the
// target.
void ExtractMembers(TByteSource& source, const TArchiveDirectory& directory,
                    const std::string& targetPath, const TExtractOptions& options,
                    TMemberNotices& notices);

}  // namespace arkwell
