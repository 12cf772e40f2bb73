// /list: the directory on standard output, as a table or for scripts.
#pragma once

#include "format/ArchiveReader.h"
#include "unpacker/UnpackerCommandLine.h"

namespace arkwell {

// Prints the members in directory order, reading no member data. Table: a
// heading, one line per member (flags: c for compressed, s for scrambled, '-'
// where clear; original size; stored size; CRC-32 in hex; name with control
// bytes escaped) and a total line. Json: one MemberJson line per member and
// nothing else. Zero: each stored name's bytes with '/' between its levels,
// followed by a byte 0, and nothing else. Raises EInOutError when standard
// output fails.
void RunListMode(const TArchiveDirectory& directory, TListForm form);

}  // namespace arkwell
