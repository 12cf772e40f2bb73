// Byte images written out by hand from the layout tables and the worked
// example of docs/format.md, for the tests to compare the format's bytes
// with. The example: a.txt holding "abc" (CRC-32 0x352441C2, a standard
// value) and the empty sub\e.dat right after its 3 bytes.
#pragma once

#include <cstdint>

#include "format/FormatRules.h"
#include "transforms/Buffer.h"

namespace arkwell::test {

// "41 50 4B", the version, DirOffset 0, DirSize 0 and, in generation 3,
// PreStep 1.
TBuffer PlaceholderHeaderImage(TFormatGeneration generation);

// The worked example's final header: DirOffset the header length + 3,
// DirSize 58 (records of 27 and 31 bytes).
TBuffer WorkedExampleHeaderImage(TFormatGeneration generation);

// The worked example's records, a.txt's at offset and sub\e.dat's, with the
// given Offset and Flags; 27 and 31 bytes.
TBuffer ARecordImage(std::uint8_t offset, std::uint8_t flags);
TBuffer ERecordImage(std::uint8_t offset, std::uint8_t flags);

}  // namespace arkwell::test
