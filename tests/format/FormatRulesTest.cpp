/*
 * Checks the rules that follow from an archive's generation, from both sides: WriterRules for an
 * archive to be written and HeaderRules for a header that was read. The two must agree, since a
 * reader with another key, pre-step or header length could not undo what the writer did.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "format/ArchiveKeyText.h"
#include "format/FormatRules.h"

namespace arkwell {
namespace {

// The cast relies on the enumerators having the values of the version byte, 2 and 3. The directory
// fields just hold plausible values; no test here compares them.
TAPKHeader HeaderOf(TFormatGeneration generation, std::uint8_t preStep) {
  TAPKHeader header;
  header.Version = static_cast<std::uint8_t>(generation);
  header.DirOffset = 16;
  header.DirSize = 58;
  header.PreStep = preStep;
  return header;
}

TEST(HeaderLength, ByVersion) {
  EXPECT_EQ(HeaderLength(2), 12u);
  EXPECT_EQ(HeaderLength(3), 13u);
  // A length of 0 stands for an unknown version. 0x32 is the character '2', which must not pass
  // for the number 2.
  for (std::uint8_t version : {0, 1, 4, 0x32, 0xFF}) EXPECT_EQ(HeaderLength(version), 0u);
}

TEST(WriterRules, GenerationTwoNeedsNoKeyAndNoPreStep) {
  const TFormatRules rules = WriterRules(TFormatGeneration::Two);
  EXPECT_EQ(rules.Generation, TFormatGeneration::Two);
  EXPECT_EQ(rules.HeaderLength, 12u);
  EXPECT_FALSE(rules.PreStep);
  EXPECT_EQ(rules.ArchiveKey, 0u);
}

TEST(WriterRules, GenerationThreeCarriesTheArchiveKeyAndThePreStep) {
  const TFormatRules rules = WriterRules(TFormatGeneration::Three);
  EXPECT_EQ(rules.Generation, TFormatGeneration::Three);
  EXPECT_EQ(rules.HeaderLength, 13u);
  EXPECT_TRUE(rules.PreStep);
  // The key depends on the key text built in, so the constant below holds for the default text
  // alone; the checks above run in every build.
  if (ArchiveKeyText() != std::string_view(ARKWELL_DEFAULT_KEY_TEXT)) {
    GTEST_SKIP() << "built with a key text other than the default";
  }
  EXPECT_EQ(rules.ArchiveKey, 0x3B8605C2u);  // docs/format.md's K for the default text
}

TEST(HeaderRules, PreStepOnlyFromAGenerationThreeHeaderWithPreStepSet) {
  struct TCase {
    const char* What;
    TFormatGeneration Generation;
    std::uint8_t PreStep;
    bool Expected;
  };
  // 0x80 has its lowest bit clear, so testing that bit instead of the whole byte would fail the
  // third case. The last case sets PreStep in a generation 2 header, where it must be ignored.
  const TCase cases[] = {
      {"generation 3 as written", TFormatGeneration::Three, 1, true},
      {"generation 3 with PreStep 0", TFormatGeneration::Three, 0, false},
      {"generation 3, any value other than 0 counts", TFormatGeneration::Three, 0x80, true},
      {"generation 2 has no PreStep field", TFormatGeneration::Two, 1, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    std::optional<TFormatRules> rules = HeaderRules(HeaderOf(c.Generation, c.PreStep));
    ASSERT_TRUE(rules);
    EXPECT_EQ(rules->Generation, c.Generation);
    EXPECT_EQ(rules->PreStep, c.Expected);
  }
}

TEST(HeaderRules, AreTheWritersRulesForAHeaderAsWritten) {
  for (TFormatGeneration generation : {TFormatGeneration::Two, TFormatGeneration::Three}) {
    const TFormatRules written = WriterRules(generation);
    // The writer's pre-step is turned into the header byte 1 or 0. Comparing the two sets of rules
    // with each other needs no fixed key, so this runs with any key text.
    std::optional<TFormatRules> read = HeaderRules(HeaderOf(generation, written.PreStep ? 1 : 0));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->Generation, written.Generation);
    EXPECT_EQ(read->HeaderLength, written.HeaderLength);
    EXPECT_EQ(read->PreStep, written.PreStep);
    EXPECT_EQ(read->ArchiveKey, written.ArchiveKey);
  }
}

TEST(HeaderRules, NoneForAVersionThatNamesNoGeneration) {
  for (std::uint8_t version : {0, 1, 4, 0x32, 0xFF}) {
    TAPKHeader header;
    header.Version = version;
    // The braces turn the byte into an int, so that a failure prints a number and not a character.
    EXPECT_FALSE(HeaderRules(header)) << int{version};
  }
}

}  // namespace
}  // namespace arkwell
