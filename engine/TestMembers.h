// Testing an archive: every member's data undone and checked, nothing written.
#pragma once

#include "engine/MemberNotice.h"
#include "format/ArchiveReader.h"
#include "format/ByteSource.h"

namespace arkwell {

// Unscrambles and inflates every member on threads threads and checks its
// length and CRC-32. Each member gets its notice, in directory order: Done
// when intact, Failed (damaged, or anything else that went wrong while it was
// checked) otherwise. The notices are those of a run on one thread. What
// notices raises ends the run and is raised here once every thread has
// stopped.
void TestMembers(TByteSource& source, const TArchiveDirectory& directory, unsigned threads,
                 TMemberNotices& notices);

}  // namespace arkwell
