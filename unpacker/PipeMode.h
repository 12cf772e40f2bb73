// /pipe: the members' original bytes on standard output.
#pragma once

#include "format/ArchiveReader.h"
#include "format/ByteSource.h"
#include "unpacker/FaultReport.h"

namespace arkwell {

// Writes the original bytes of every member to standard output, one after
// another in directory order, as ReadMemberData streams them, and nothing
// else. A member whose data turns out damaged is reported and the next one
// follows; what it streamed before the damage showed is out already (all of
// it when only its CRC-32 is wrong). A reader of standard output that goes
// away ends the process quietly (platform::EndQuietlyWhenOutputReaderGoes);
// any other failure of standard output or of the archive raises EInOutError
// and ends the run.
void RunPipeMode(TByteSource& source, const TArchiveDirectory& directory, TFaultReport& report);

}  // namespace arkwell
