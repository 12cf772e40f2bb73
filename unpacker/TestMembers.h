// /test: every member's data undone and checked, nothing written.
#pragma once

#include "format/ArchiveReader.h"
#include "format/ByteSource.h"
#include "unpacker/FaultReport.h"

namespace arkwell {

// Unscrambles and inflates every member and checks its length and CRC-32.
// Each damaged member goes to report; then the summary line "tested N
// members: I intact, D damaged" goes to standard output.
void TestMembers(TByteSource& source, const TArchiveDirectory& directory, TFaultReport& report);

}  // namespace arkwell
