// The archive a fuzz input stands for. An input that begins with "APK" is an
// archive as it stands. Any other input is taken apart so that mutations
// reach the records behind the scrambled, compressed directory: byte 0 picks
// the generation (bit 0 set: 3), bytes 1-2 (little-endian) the length of the
// data area, and the rest is the data area followed by the serialized
// directory, which the format writer stores as it stores every directory.
#pragma once

#include <cstdint>
#include <span>

#include "format/Records.h"

namespace arkwell {

// input holds at least 3 bytes.
TBuffer ArchiveFromInput(std::span<const std::uint8_t> input);

}  // namespace arkwell
