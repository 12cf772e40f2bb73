// /test: every member's data undone and checked, nothing written.
#pragma once

#include "format/ArchiveReader.h"
#include "format/ByteSource.h"
#include "unpacker/FaultReport.h"

namespace arkwell {

// Unscrambles and inflates every member on workers threads and checks its
// length and CRC-32. Each member that fails (damaged, or anything else that
// goes wrong while it is checked) goes to report, in directory order; then
// the summary line "tested N members: I intact, D damaged" goes to standard
// output. The console is that of a run on one thread.
void RunTestMode(TByteSource& source, const TArchiveDirectory& directory, unsigned workers,
                 TFaultReport& report);

}  // namespace arkwell
