// Extraction's console: each member's name, or its fault, in directory order.
#pragma once

#include <string>

#include "engine/ExtractMembers.h"
#include "format/ArchiveReader.h"
#include "format/ByteSource.h"
#include "unpacker/FaultReport.h"

namespace arkwell {

// ExtractMembers with a console: each member extracted prints its name
// (control bytes escaped) on standard output, each one left as it was with
// /skip "<name> skipped: exists already", each one passed over goes to
// report. A failure to write to standard output ends the run with that
// error.
void RunExtractMode(TByteSource& source, const TArchiveDirectory& directory,
                    const std::string& targetPath, const TExtractOptions& options,
                    TFaultReport& report);

}  // namespace arkwell
