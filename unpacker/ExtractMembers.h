// Extraction: every member written as a new file below the target directory.
#pragma once

#include "format/ArchiveReader.h"
#include "format/ByteSource.h"
#include "platform/TargetDirectory.h"
#include "unpacker/FaultReport.h"

namespace arkwell {

// Extracts the members in directory order, printing each name (control bytes
// escaped) once its file is complete. A member is reported and skipped when
// its name is refused (CheckStoredName), when its file exists already (it is
// never overwritten) or when a level of its path is a symbolic link or not a
// directory (never followed). Data is streamed through fixed buffers; a member
// whose data turns out damaged, or whose file cannot be created or written, is
// reported and its partly written file removed, so that no file holds bytes
// that failed their check; the next member follows. Directories made for it
// stay.
void ExtractMembers(TByteSource& source, const TArchiveDirectory& directory,
                    platform::TTargetDirectory& target, TFaultReport& report);

}  // namespace arkwell
