// /list:json: one member's record as one line of JSON (JSON Lines), for
// scripts.
#pragma once

#include <string>

#include "format/Records.h"

namespace arkwell {

// The object, without a line end: "name" (the stored name with '/' between
// its levels; only when the name is valid UTF-8 and no level holds a '/',
// so that the path it gives is the member's and no other's), "name_base64"
// (the stored bytes, always), "size", "stored_size", "crc32" (8 upper-case
// hex digits, as /list shows it), "offset", "compressed" and "scrambled", in
// that order.
std::string MemberJson(const TAPKEntry& entry);

}  // namespace arkwell
