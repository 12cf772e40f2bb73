// The archive key text that every generation-3 writer and reader shares. It is
// a build setting (ARKWELL_KEY_TEXT), never written to an archive or printed.
#pragma once

#include <string_view>

namespace arkwell {

// The 18 bytes of the configured key text.
std::string_view ArchiveKeyText();

}  // namespace arkwell
