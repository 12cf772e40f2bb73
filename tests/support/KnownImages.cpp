/*
 * Spells out headers and records as literal bytes without calling the format's own writers, so an
 * error in those cannot slip into the expected values too. Both header images come from one
 * helper, and the two record images share the same fixed layout behind their names. Numbers are
 * stored low byte first.
 */
#include "support/KnownImages.h"

namespace arkwell::test {

namespace {

// The offset and the size are given as one byte each and fill only the low byte of their fields,
// so an image can hold values up to 255.
TBuffer HeaderImageOf(TFormatGeneration generation, std::uint8_t dirOffset, std::uint8_t dirSize) {
  const auto version = static_cast<std::uint8_t>(generation);
  TBuffer header = {
      0x41,      0x50, 0x4B,        // Magic "APK"
      version,                      // Version
      dirOffset, 0x00, 0x00, 0x00,  // DirOffset
      dirSize,   0x00, 0x00, 0x00,  // DirSize
  };
  if (generation == TFormatGeneration::Three) header.push_back(0x01);  // PreStep
  return header;
}

}  // namespace

TBuffer PlaceholderHeaderImage(TFormatGeneration generation) {
  return HeaderImageOf(generation, 0, 0);
}

TBuffer WorkedExampleHeaderImage(TFormatGeneration generation) {
  // The example's data is 3 bytes long, so its directory starts at 13 + 3 = 16 in generation 3 and
  // at 12 + 3 = 15 in generation 2.
  const std::uint8_t headerLength = generation == TFormatGeneration::Three ? 13 : 12;
  return HeaderImageOf(generation, headerLength + 3, 58);
}

// Six bytes of name and terminator plus 21 bytes of fixed fields give the 27.
TBuffer ARecordImage(std::uint8_t offset, std::uint8_t flags) {
  return {
      0x61,   0x2E, 0x74, 0x78, 0x74,  // Name "a.txt"
      0x00,                            // terminator
      offset, 0x00, 0x00, 0x00,        // Offset
      0x03,   0x00, 0x00, 0x00,        // StoredSize
      flags,                           // Flags
      0x03,   0x00, 0x00, 0x00,        // OriginalSize
      0xC2,   0x41, 0x24, 0x35,        // Crc: CRC-32 of "abc"
      0x00,   0x00, 0x00, 0x00,        // Reserved
  };
}

// Ten bytes of name and terminator plus the same 21 give 31. An empty file has sizes of 0, and the
// CRC-32 of no bytes is 0 as well.
TBuffer ERecordImage(std::uint8_t offset, std::uint8_t flags) {
  return {
      0x73,   0x75, 0x62, 0x5C, 0x65, 0x2E, 0x64, 0x61, 0x74,  // Name "sub\e.dat"
      0x00,                                                    // terminator
      offset, 0x00, 0x00, 0x00,                                // Offset
      0x00,   0x00, 0x00, 0x00,                                // StoredSize
      flags,                                                   // Flags
      0x00,   0x00, 0x00, 0x00,                                // OriginalSize
      0x00,   0x00, 0x00, 0x00,                                // Crc
      0x00,   0x00, 0x00, 0x00,                                // Reserved
  };
}

}  // namespace arkwell::test
