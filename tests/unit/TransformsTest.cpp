#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace arkwell
