/*
 * Checks StoreMember's result for contents with and without compression asked for: the original
 * size, the choice made, the stored bytes and the CRC-32. A compressed result is proved by
 * inflating it again, an uncompressed one by direct comparison.
 */
#include <gtest/gtest.h>

#include <string>

#include "format/StoredMember.h"
#include "support/TestData.h"
#include "transforms/Compress.h"

namespace arkwell {
namespace {

using test::Bytes;

// Keep-if-shorter: a member is stored compressed only where its stream is
// strictly shorter, and reads back whole either way.
TEST(StoreMember, KeepsTheStreamOnlyWhereItIsShorter) {
  struct TCase {
    const char* What;
    std::string Contents;
    bool Compress;
    bool Compressed;
  };
  // Compress is the request, Compressed the outcome. For "abc" the stream's 11 bytes exceed the 3
  // of the contents, so the request is overruled.
  const TCase cases[] = {
      {"compressible, compressed", std::string(1000, 'x'), true, true},
      {"compressible, not asked", std::string(1000, 'x'), false, false},
      {"three bytes: the stream is 11", "abc", true, false},
      {"empty", "", true, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const TStoredMember member = StoreMember(Bytes(c.Contents), c.Compress);
    EXPECT_EQ(member.OriginalSize, c.Contents.size());
    EXPECT_EQ(member.Compressed, c.Compressed);
    if (c.Compressed) {
      EXPECT_LT(member.Bytes.size(), c.Contents.size());
      TInflater inflater(c.Contents.size());
      TBuffer inflated;
      // The output may arrive in several pieces, so each is appended before the whole is compared.
      EXPECT_TRUE(inflater.Feed(member.Bytes, [&](std::span<const std::uint8_t> piece) {
        inflated.insert(inflated.end(), piece.begin(), piece.end());
      }));
      EXPECT_TRUE(inflater.Ended());
      EXPECT_EQ(inflated, Bytes(c.Contents));
    } else {
      EXPECT_EQ(member.Bytes, Bytes(c.Contents));
    }
  }
  EXPECT_EQ(StoreMember(Bytes("abc"), false).Crc, 0x352441C2u);  // CRC-32 of "abc"
  // The CRC-32 of no bytes is 0.
  EXPECT_EQ(StoreMember({}, false).Crc, 0u);
}

}  // namespace
}  // namespace arkwell
