// /list: the directory as a table on standard output.
#pragma once

#include "format/ArchiveReader.h"

namespace arkwell {

// Prints a heading, one line per member in directory order (flags: c for
// compressed, s for scrambled, '-' where clear; original size; stored size;
// CRC-32 in hex; name with control bytes escaped) and a total line. Reads no
// member data. Raises EInOutError when standard output fails.
void RunListMode(const TArchiveDirectory& directory);

}  // namespace arkwell
