#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "support/TestData.h"
#include "transforms/CrcFolding.h"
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

// Inputs long enough to be folded by carry-less multiplication, against
// zlib's table-driven CRC-32 as the reference: lengths around the fold's
// minimum and its 16-byte unit (a tail left to the tables), unaligned starts,
// and updates split so that a fold starts from a register midway.
TEST(CRC, LongInputsMatchTheTableDrivenCrc) {
  if (!CanFoldCrc32()) GTEST_SKIP() << "this processor has no carry-less multiply";
  const TBuffer noise = test::NoiseBytes(5000 + 16, 5);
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
