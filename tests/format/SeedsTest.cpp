#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "format/ArchiveKeyText.h"
#include "format/FormatRules.h"
#include "format/Seeds.h"

namespace arkwell {
namespace {

// Adler-32 as RFC 1950 defines it (s1 from 1, s2 from 0, modulus 65521, s2 in
// the high half), written out independently of zlib.
std::uint32_t Adler32(std::string_view text) {
  std::uint32_t s1 = 1;
  std::uint32_t s2 = 0;
  for (unsigned char byte : text) {
    s1 = (s1 + byte) % 65521;
    s2 = (s2 + s1) % 65521;
  }
  return (s2 << 16) | s1;
}

bool DefaultKeyText() {
  return ArchiveKeyText() == std::string_view(ARKWELL_DEFAULT_KEY_TEXT);
}

TAPKEntry Entry(std::uint32_t originalSize, std::uint32_t offset, std::uint32_t crc) {
  TAPKEntry entry;
  entry.Name = "x";
  entry.OriginalSize = originalSize;
  entry.Offset = offset;
  entry.Crc = crc;
  return entry;
}

struct TEntryCase {
  const char* What;
  std::uint32_t OriginalSize, Offset, Crc, Seed;
};

TEST(EntrySeed, GenerationTwoIsTheWrappedProductXorCrc) {
  const TEntryCase cases[] = {
      // docs/format.md's worked example: (3 * 12) XOR 0x352441C2.
      {"worked example", 3, 12, 0x352441C2u, 0x352441E6u},
      // By hand: 2^16 * 2^16 = 2^32 wraps to 0, leaving the CRC.
      {"product of 2^32", 0x10000, 0x10000, 0x89ABCDEFu, 0x89ABCDEFu},
      // By hand: 0x10001^2 = 2^32 + 2 * 2^16 + 1 wraps to 0x20001.
      {"product past 2^32", 0x10001, 0x10001, 0, 0x00020001u},
      {"an empty member", 0, 15, 0, 0},
  };
  const TFormatRules rules = WriterRules(TFormatGeneration::Two);
  for (const TEntryCase& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(EntrySeed(Entry(c.OriginalSize, c.Offset, c.Crc), rules), c.Seed);
  }
}

// With the default key text, whose key K is 0x3B8605C2 (docs/format.md); the
// other seeds derived by hand as K XOR the three fields.
TEST(EntrySeed, GenerationThreeXorsTheKeyAndEveryField) {
  if (!DefaultKeyText()) GTEST_SKIP() << "built with a key text other than the default";
  const TEntryCase cases[] = {
      // docs/format.md's worked example: 3 XOR K XOR 13 XOR 0x352441C2.
      {"worked example", 3, 13, 0x352441C2u, 0x0EA2440Eu},
      {"distinct bits", 0x100, 0x10, 0x1000, 0x3B8614D2u},  // K XOR 0x1110
      {"equal fields cancel", 13, 13, 0x352441C2u, 0x0EA24400u},
      {"an empty member", 0, 16, 0, 0x3B8605D2u},  // K XOR 16
      {"no product to wrap", 0x10000, 0x10000, 0, 0x3B8605C2u},
  };
  const TFormatRules rules = WriterRules(TFormatGeneration::Three);
  for (const TEntryCase& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(EntrySeed(Entry(c.OriginalSize, c.Offset, c.Crc), rules), c.Seed);
  }
}

// Only OriginalSize, Offset and Crc take part: StoredSize and Flags change
// with compression and scrambling, the seed must not.
TEST(EntrySeed, IgnoresStoredSizeAndFlags) {
  for (TFormatGeneration generation : {TFormatGeneration::Two, TFormatGeneration::Three}) {
    const TFormatRules rules = WriterRules(generation);
    TAPKEntry entry = Entry(100, 13, 0x1234u);
    const std::uint32_t seed = EntrySeed(entry, rules);
    entry.StoredSize = 40;
    entry.Flags = kFlagCompressed | kFlagScrambled;
    EXPECT_EQ(EntrySeed(entry, rules), seed);
  }
}

TEST(DirectorySeed, GenerationTwoIsTheWrappedProduct) {
  const TFormatRules rules = WriterRules(TFormatGeneration::Two);
  EXPECT_EQ(DirectorySeed(15, 58, rules), 0x366u);  // docs/format.md's worked example
  EXPECT_EQ(DirectorySeed(12, 0, rules), 0u);       // an empty tree
  EXPECT_EQ(DirectorySeed(0x10000, 0x10000, rules), 0u);
  EXPECT_EQ(DirectorySeed(0x10001, 0x10001, rules), 0x00020001u);
}

TEST(DirectorySeed, GenerationThreeXorsKeyOffsetAndSize) {
  if (!DefaultKeyText()) GTEST_SKIP() << "built with a key text other than the default";
  const TFormatRules rules = WriterRules(TFormatGeneration::Three);
  // docs/format.md: the worked example's K XOR 16 XOR 58, an empty tree's K XOR 13.
  EXPECT_EQ(DirectorySeed(16, 58, rules), 0x3B8605E8u);
  EXPECT_EQ(DirectorySeed(13, 0, rules), 0x3B8605CFu);
  EXPECT_EQ(DirectorySeed(0x3A, 0x3A, rules), 0x3B8605C2u);  // equal fields cancel to K
}

// A key would not change a generation-2 seed, were there one.
TEST(Seeds, GenerationTwoTakesNoKey) {
  const TFormatRules two = WriterRules(TFormatGeneration::Two);
  TFormatRules keyed = two;
  keyed.ArchiveKey = 0xFFFFFFFFu;
  EXPECT_EQ(EntrySeed(Entry(3, 12, 7), keyed), EntrySeed(Entry(3, 12, 7), two));
  EXPECT_EQ(DirectorySeed(15, 58, keyed), DirectorySeed(15, 58, two));
}

TEST(ArchiveKey, IsTheAdler32OfTheConfiguredText) {
  ASSERT_EQ(ArchiveKeyText().size(), 18u);
  EXPECT_EQ(ComputeArchiveKey(), Adler32(ArchiveKeyText()));
}

TEST(ArchiveKey, DefaultTextGivesItsKnownKey) {
  if (!DefaultKeyText()) GTEST_SKIP() << "built with a key text other than the default";
  // docs/format.md: K = 0x3B8605C2 (s1 = 1474 = 0x05C2, s2 = 15238 = 0x3B86).
  EXPECT_EQ(ComputeArchiveKey(), 0x3B8605C2u);
}

// Checks the independent loop above against known answers: RFC 1950's start
// value for no bytes, and the worked example of the Adler-32 article on
// Wikipedia, computed there step by step.
TEST(ArchiveKey, ReferenceLoopMatchesKnownValues) {
  EXPECT_EQ(Adler32(""), 1u);
  EXPECT_EQ(Adler32("Wikipedia"), 0x11E60398u);
}

}  // namespace
}  // namespace arkwell
