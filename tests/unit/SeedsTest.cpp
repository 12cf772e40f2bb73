#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "format/ArchiveKeyText.h"
#include "format/FormatRules.h"
#include "format/Seeds.h"

namespace arkwell {
namespace {

// Adler-32 as RFC 1950 defines it, written out independently of zlib.
std::uint32_t Adler32(std::string_view text) {
  std::uint32_t s1 = 1;
  std::uint32_t s2 = 0;
  for (unsigned char byte : text) {
    s1 = (s1 + byte) % 65521;
    s2 = (s2 + s1) % 65521;
  }
  return (s2 << 16) | s1;
}

TAPKEntry Entry(std::uint32_t originalSize, std::uint32_t offset, std::uint32_t crc) {
  TAPKEntry entry;
  entry.Name = "x";
  entry.OriginalSize = originalSize;
  entry.Offset = offset;
  entry.Crc = crc;
  return entry;
}

const TFormatRules kTwo{TFormatGeneration::Two, 12, false, 0};
// An arbitrary key, so that the rules can be checked without the configured one.
const TFormatRules kThree{TFormatGeneration::Three, 13, true, 0xA5C3F00Fu};

TEST(EntrySeed, GenerationTwoIsTheWrappedProductXorCrc) {
  struct TCase {
    std::uint32_t OriginalSize, Offset, Crc, Seed;
  };
  const TCase cases[] = {
      {3, 12, 0x352441C2u, 0x352441C2u ^ 36},        // 3 * 12 = 36
      {0x10000, 0x10000, 0x89ABCDEFu, 0x89ABCDEFu},  // 2^32 wraps to 0
      {0x10001, 0x10001, 0, 0x00020001u},            // 2^32 + 2 * 2^16 + 1 wraps to 0x20001
      {0, 15, 0, 0},                                 // an empty member
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.OriginalSize << " * " << c.Offset);
    EXPECT_EQ(EntrySeed(Entry(c.OriginalSize, c.Offset, c.Crc), kTwo), c.Seed);
  }
}

// Only OriginalSize, Offset and Crc take part: StoredSize and Flags change
// with compression and scrambling, the seed must not.
TEST(EntrySeed, IgnoresStoredSizeAndFlags) {
  for (const TFormatRules& rules : {kTwo, kThree}) {
    TAPKEntry entry = Entry(100, 13, 0x1234u);
    const std::uint32_t seed = EntrySeed(entry, rules);
    entry.StoredSize = 40;
    entry.Flags = kFlagCompressed | kFlagScrambled;
    EXPECT_EQ(EntrySeed(entry, rules), seed);
  }
}

TEST(EntrySeed, GenerationThreeXorsEveryField) {
  const std::uint32_t key = kThree.ArchiveKey;
  struct TCase {
    std::uint32_t OriginalSize, Offset, Crc, Seed;
  };
  const TCase cases[] = {
      {0x100, 0x10, 0x1000, key ^ 0x1110u},
      {13, 13, 0x352441C2u, key ^ 0x352441C2u},  // equal fields cancel
      {0, 16, 0, key ^ 16},                      // an empty member
      {0x10000, 0x10000, 0, key},                // no product to wrap
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.OriginalSize << " ^ " << c.Offset);
    EXPECT_EQ(EntrySeed(Entry(c.OriginalSize, c.Offset, c.Crc), kThree), c.Seed);
  }
}

TEST(DirectorySeed, GenerationTwoIsTheWrappedProduct) {
  EXPECT_EQ(DirectorySeed(15, 58, kTwo), 870u);  // 15 * 58
  EXPECT_EQ(DirectorySeed(12, 0, kTwo), 0u);     // an empty tree
  EXPECT_EQ(DirectorySeed(0x10000, 0x10000, kTwo), 0u);
  EXPECT_EQ(DirectorySeed(0x10001, 0x10001, kTwo), 0x00020001u);
}

TEST(DirectorySeed, GenerationThreeXorsKeyOffsetAndSize) {
  const std::uint32_t key = kThree.ArchiveKey;
  EXPECT_EQ(DirectorySeed(13, 0, kThree), key ^ 13);  // an empty tree
  EXPECT_EQ(DirectorySeed(16, 58, kThree), key ^ 16 ^ 58);
  EXPECT_EQ(DirectorySeed(0x3A, 0x3A, kThree), key);
}

TEST(WriterRules, GenerationTwoNeedsNoKeyAndNoPreStep) {
  const TFormatRules rules = WriterRules(TFormatGeneration::Two);
  EXPECT_EQ(rules.Generation, TFormatGeneration::Two);
  EXPECT_EQ(rules.HeaderLength, 12u);
  EXPECT_FALSE(rules.PreStep);
  EXPECT_EQ(rules.ArchiveKey, 0u);
  // And a key, were there one, would not change a generation-2 seed.
  TFormatRules keyed = kTwo;
  keyed.ArchiveKey = 0xFFFFFFFFu;
  EXPECT_EQ(EntrySeed(Entry(3, 12, 7), keyed), EntrySeed(Entry(3, 12, 7), kTwo));
  EXPECT_EQ(DirectorySeed(15, 58, keyed), DirectorySeed(15, 58, kTwo));
}

TEST(WriterRules, GenerationThreeCarriesTheArchiveKeyAndThePreStep) {
  const TFormatRules rules = WriterRules(TFormatGeneration::Three);
  EXPECT_EQ(rules.Generation, TFormatGeneration::Three);
  EXPECT_EQ(rules.HeaderLength, 13u);
  EXPECT_TRUE(rules.PreStep);
  EXPECT_EQ(rules.ArchiveKey, ComputeArchiveKey());
}

TEST(ArchiveKey, IsTheAdler32OfTheConfiguredText) {
  ASSERT_EQ(ArchiveKeyText().size(), 18u);
  EXPECT_EQ(ComputeArchiveKey(), Adler32(ArchiveKeyText()));
}

TEST(ArchiveKey, DefaultTextGivesItsKnownKey) {
  if (ArchiveKeyText() != std::string_view(ARKWELL_DEFAULT_KEY_TEXT)) {
    GTEST_SKIP() << "built with a key text other than the default";
  }
  // Adler-32 of the default text, computed once with the RFC 1950 loop in a
  // short script (zlib's adler32 agrees): s1 = 1474 = 0x05C2, s2 = 15238 = 0x3B86.
  EXPECT_EQ(ComputeArchiveKey(), 0x3B8605C2u);
}

// The worked example of the Adler-32 article on Wikipedia, computed there step
// by step: "Wikipedia" gives 0x11E60398. Checks the independent loop above.
TEST(ArchiveKey, ReferenceLoopMatchesAKnownValue) {
  EXPECT_EQ(Adler32("Wikipedia"), 0x11E60398u);
}

}  // namespace
}  // namespace arkwell
