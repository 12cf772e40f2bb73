#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "support/TestData.h"
#include "transforms/SCRC.h"

namespace arkwell {
namespace {

using test::Bytes;

// Known answers of CRC-32/ISO-HDLC, the CRC-32 of zlib and PNG: its check
// value, the CRC of "123456789"; the empty message, whose CRC is 0 (the
// initial value and the final XOR are both all ones); and the widely
// published values of "a", "abc" and the pangram.
struct TKnownAnswer {
  std::string_view Text;
  std::uint32_t Crc;
};

constexpr TKnownAnswer kKnownAnswers[] = {
    {"123456789", 0xCBF43926u},
    {"", 0x00000000u},
    {"a", 0xE8B7BE43u},
    {"abc", 0x352441C2u},
    {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
};

// A new accumulator has started its checksum, and the bytes may come in
// any two pieces.
TEST(CRC, KnownAnswersInOneUpdateOrTwo) {
  for (const TKnownAnswer& known : kKnownAnswers) {
    SCOPED_TRACE(known.Text);
    TCRC whole;
    whole.Update(Bytes(known.Text));
    EXPECT_EQ(whole.Final(), known.Crc);
    for (std::size_t split = 0; split <= known.Text.size(); ++split) {
      TCRC pieces;
      pieces.Update(Bytes(known.Text.substr(0, split)));
      pieces.Update(Bytes(known.Text.substr(split)));
      EXPECT_EQ(pieces.Final(), known.Crc) << "split at " << split;
    }
  }
}

// Reset starts over, whatever was folded in before.
TEST(CRC, ResetStartsOver) {
  for (const TKnownAnswer& known : kKnownAnswers) {
    SCOPED_TRACE(known.Text);
    TCRC crc;
    crc.Update(Bytes("garbage"));
    crc.Reset();
    crc.Update(Bytes(known.Text));
    EXPECT_EQ(crc.Final(), known.Crc);
  }
}

// Final only reads the register, so it can be asked twice and Update can go
// on from where it was.
TEST(CRC, FinalLeavesTheRegisterAlone) {
  TCRC crc;
  crc.Update(Bytes("1234"));
  const std::uint32_t first = crc.Final();
  EXPECT_EQ(crc.Final(), first);
  crc.Update(Bytes("56789"));
  EXPECT_EQ(crc.Final(), 0xCBF43926u);  // the check value again
}

}  // namespace
}  // namespace arkwell
