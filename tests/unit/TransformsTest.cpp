#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <vector>

#include "transforms/CrcFolding.h"
#include "transforms/SCRC.h"

namespace arkwell {
namespace {

std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The standard check value of CRC-32/ISO-HDLC: the CRC of "123456789".
TEST(CRC, CheckValueInOneOrTwoUpdates) {
  TCRC crc;
  crc.Reset();
  crc.Update(Bytes("123456789"));
  EXPECT_EQ(crc.Final(), 0xCBF43926u);
  crc.Reset();
  crc.Update(Bytes("1234"));
  crc.Update(Bytes("56789"));
  EXPECT_EQ(crc.Final(), 0xCBF43926u);
}

// A new accumulator has started its checksum: no Reset is needed first.
TEST(CRC, ANewAccumulatorStartsAtTheCheckValue) {
  TCRC crc;
  crc.Update(Bytes("123456789"));
  EXPECT_EQ(crc.Final(), 0xCBF43926u);  // the CRC-32/ISO-HDLC check value
}

// The register starts at all ones and Final complements it: nothing folded
// in gives 0.
TEST(CRC, NothingFoldedInGivesZero) {
  TCRC crc;
  crc.Reset();
  EXPECT_EQ(crc.Final(), 0u);
  crc.Update({});
  EXPECT_EQ(crc.Final(), 0u);
}

// Final only reads the register, so it can be asked twice and Update can go
// on from where it was.
TEST(CRC, FinalLeavesTheRegisterAlone) {
  TCRC crc;
  crc.Reset();
  crc.Update(Bytes("1234"));
  const std::uint32_t first = crc.Final();
  EXPECT_EQ(crc.Final(), first);
  crc.Update(Bytes("56789"));
  EXPECT_EQ(crc.Final(), 0xCBF43926u);  // the check value again
}

// Reset starts over, whatever was folded in before.
TEST(CRC, ResetStartsOver) {
  TCRC crc;
  crc.Reset();
  crc.Update(Bytes("garbage"));
  crc.Reset();
  crc.Update(Bytes("123456789"));
  EXPECT_EQ(crc.Final(), 0xCBF43926u);
}

// CRC-32 of "abc", a standard value (listed with the CRC-32/ISO-HDLC tables).
TEST(CRC, ThreeLetters) {
  TCRC crc;
  crc.Reset();
  crc.Update(Bytes("abc"));
  EXPECT_EQ(crc.Final(), 0x352441C2u);
}

// Inputs long enough to be folded by carry-less multiplication, against
// zlib's table-driven CRC-32 as the reference: lengths around the fold's
// minimum and its 16-byte unit (a tail left to the tables), unaligned starts,
// and updates split so that a fold starts from a register midway.
TEST(CRC, LongInputsMatchTheTableDrivenCrc) {
  if (!CanFoldCrc32()) GTEST_SKIP() << "this processor has no carry-less multiply";
  std::vector<std::uint8_t> noise(5000 + 16);
  std::uint32_t state = 12345;
  for (std::uint8_t& byte : noise) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  const std::size_t lengths[] = {63, 64, 65, 79, 80, 127, 128, 129, 191, 192, 255, 256, 4111, 5000};
  const std::size_t offsets[] = {0, 1, 7, 15};
  for (std::size_t length : lengths) {
    for (std::size_t offset : offsets) {
      const std::span<const std::uint8_t> data(noise.data() + offset, length);
      const std::uint32_t expected =
          static_cast<std::uint32_t>(crc32_z(0, data.data(), data.size()));
      for (std::size_t split : {std::size_t{0}, std::size_t{3}, length / 2}) {
        SCOPED_TRACE("length " + std::to_string(length) + ", offset " + std::to_string(offset) +
                     ", split at " + std::to_string(split));
        TCRC crc;
        crc.Update(data.first(split));
        crc.Update(data.subspan(split));
        EXPECT_EQ(crc.Final(), expected);
      }
    }
  }
}

}  // namespace
}  // namespace arkwell
