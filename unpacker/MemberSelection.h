// /only: which members a list of patterns selects.
#pragma once

#include <string>
#include <vector>

#include "format/Records.h"

namespace arkwell {

// Keeps those of entries that at least one of patterns selects, in their
// order, and returns the patterns that select no member, in the order given.
//
// A pattern is split into levels at '\' and '/'. Within a level '*' matches
// any run of bytes and '?' any one byte; every other byte matches itself, by
// the host's case rule (platform::FoldNameCase). A pattern selects a member
// when its levels match the first levels of the member's stored name: all of
// them (the member itself) or a leading run (a directory, and with it
// everything below). A pattern that ends with a separator names a directory:
// it selects only what lies below one.
std::vector<std::string> KeepSelectedMembers(const std::vector<std::string>& patterns,
                                             TAPKEntries& entries);

}  // namespace arkwell
