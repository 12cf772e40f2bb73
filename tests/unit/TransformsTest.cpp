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

}  // namespace
}  // namespace arkwell
