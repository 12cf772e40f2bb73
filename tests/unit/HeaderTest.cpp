/*
 * Checks the archive header from both sides: HeaderImage against bytes written out by hand,
 * ParseHeader against such images and damaged copies of them, and HeaderRules against the rules
 * the writer starts from. Placeholder and FinalHeader build the headers that most of the tests
 * share. The ByteSink tests then cover writing a header over the start of what a sink already
 * holds.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "format/ByteSink.h"
#include "format/FormatRules.h"
#include "format/Header.h"
#include "support/TestSupport.h"

namespace arkwell {
namespace {

TAPKHeader Placeholder(TFormatGeneration generation) {
  return PlaceholderHeader(WriterRules(generation));
}

// Starts from the placeholder, so version and PreStep stay as the writer's rules set them and only
// the directory fields differ. The image therefore keeps its length and can overwrite the
// placeholder without touching the data behind it.
TAPKHeader FinalHeader(TFormatGeneration generation, std::uint32_t dirOffset,
                       std::uint32_t dirSize) {
  TAPKHeader header = Placeholder(generation);
  header.DirOffset = dirOffset;
  header.DirSize = dirSize;
  return header;
}

TEST(HeaderLength, ByVersion) {
  // Three magic bytes, one version byte and two four-byte integers make 12; generation three adds
  // the PreStep byte. A length of 0 stands for a version that names no generation.
  EXPECT_EQ(HeaderLength(2), 12u);
  EXPECT_EQ(HeaderLength(3), 13u);
  for (std::uint8_t version : {0, 1, 4, 0x32, 0xFF}) EXPECT_EQ(HeaderLength(version), 0u);
}

TEST(HeaderImage, PlaceholderGenerationTwo) {
  const TBuffer expected = {
      0x41, 0x50, 0x4B,        // Magic "APK"
      0x02,                    // Version
      0x00, 0x00, 0x00, 0x00,  // DirOffset
      0x00, 0x00, 0x00, 0x00,  // DirSize
  };
  EXPECT_EQ(HeaderImage(Placeholder(TFormatGeneration::Two)), expected);
}

TEST(HeaderImage, PlaceholderGenerationThree) {
  const TBuffer expected = {
      0x41, 0x50, 0x4B,        // Magic "APK"
      0x03,                    // Version
      0x00, 0x00, 0x00, 0x00,  // DirOffset
      0x00, 0x00, 0x00, 0x00,  // DirSize
      0x01,                    // PreStep
  };
  EXPECT_EQ(HeaderImage(Placeholder(TFormatGeneration::Three)), expected);
}

// The worked example: a.txt ("abc") and an empty sub\e.dat, directory of 58
// bytes right after the 3 data bytes.
TEST(HeaderImage, WorkedExampleGenerationTwo) {
  const TBuffer expected = {
      0x41, 0x50, 0x4B,        // Magic "APK"
      0x02,                    // Version
      0x0F, 0x00, 0x00, 0x00,  // DirOffset 15 = 12 + 3
      0x3A, 0x00, 0x00, 0x00,  // DirSize 58 = 27 + 31
  };
  EXPECT_EQ(HeaderImage(FinalHeader(TFormatGeneration::Two, 15, 58)), expected);
}

TEST(HeaderImage, WorkedExampleGenerationThree) {
  const TBuffer expected = {
      0x41, 0x50, 0x4B,        // Magic "APK"
      0x03,                    // Version
      0x10, 0x00, 0x00, 0x00,  // DirOffset 16 = 13 + 3
      0x3A, 0x00, 0x00, 0x00,  // DirSize 58
      0x01,                    // PreStep
  };
  EXPECT_EQ(HeaderImage(FinalHeader(TFormatGeneration::Three, 16, 58)), expected);
}

TEST(HeaderImage, IntegersAreLittleEndian) {
  // All eight bytes differ, so a wrong byte order or the two fields exchanged would show.
  const TBuffer image = HeaderImage(FinalHeader(TFormatGeneration::Two, 0x12345678u, 0xA1B2C3D4u));
  const TBuffer expected = {
      0x41, 0x50, 0x4B,        // Magic
      0x02,                    // Version
      0x78, 0x56, 0x34, 0x12,  // DirOffset
      0xD4, 0xC3, 0xB2, 0xA1,  // DirSize
  };
  EXPECT_EQ(image, expected);
}

TEST(HeaderRules, PreStepOnlyFromAGenerationThreeHeaderWithPreStepSet) {
  struct TCase {
    const char* What;
    TFormatGeneration Generation;
    std::uint8_t PreStep;
    bool Expected;
  };
  const TCase cases[] = {
      {"generation 3 as written", TFormatGeneration::Three, 1, true},
      {"generation 3 with PreStep 0", TFormatGeneration::Three, 0, false},
      {"generation 3, any value other than 0 counts", TFormatGeneration::Three, 0x80, true},
      {"generation 2 has no PreStep field", TFormatGeneration::Two, 1, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TAPKHeader header = Placeholder(c.Generation);
    // Set after the placeholder is built, so that generation two carries a 1 here too. Its rules
    // must still say false, since the version decides whether the field counts.
    header.PreStep = c.PreStep;
    std::optional<TFormatRules> rules = HeaderRules(header);
    ASSERT_TRUE(rules);
    EXPECT_EQ(rules->Generation, c.Generation);
    EXPECT_EQ(rules->PreStep, c.Expected);
  }
}

TEST(HeaderRules, AreTheWritersRulesForAHeaderAsWritten) {
  for (TFormatGeneration generation : {TFormatGeneration::Two, TFormatGeneration::Three}) {
    const TFormatRules written = WriterRules(generation);
    // The offset and size are arbitrary here. The rules must match the writer's, or a reader would
    // work with another header length, pre-step or key than the archive was made with.
    std::optional<TFormatRules> read = HeaderRules(FinalHeader(generation, 16, 58));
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
    EXPECT_FALSE(HeaderRules(header)) << int{version};
  }
}

TEST(ParseHeader, ReadsBackBothGenerations) {
  for (TFormatGeneration generation : {TFormatGeneration::Two, TFormatGeneration::Three}) {
    // The eight bytes of the two fields all differ, and those of DirSize have their top bit set,
    // so a sign carried over while joining bytes would show.
    const TAPKHeader written = FinalHeader(generation, 0x01020304u, 0xF0E0D0C0u);
    std::optional<TAPKHeader> read = ParseHeader(HeaderImage(written));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->Version, written.Version);
    EXPECT_EQ(read->DirOffset, written.DirOffset);
    EXPECT_EQ(read->DirSize, written.DirSize);
    // A generation two image has no PreStep byte, so ParseHeader has to give the field the same
    // value that the placeholder holds.
    EXPECT_EQ(read->PreStep, written.PreStep);
  }
}

// Reading stops at the header: what follows it is not looked at.
TEST(ParseHeader, IgnoresBytesAfterTheHeader) {
  TBuffer bytes = HeaderImage(FinalHeader(TFormatGeneration::Two, 15, 58));
  bytes.push_back(0x61);
  std::optional<TAPKHeader> read = ParseHeader(bytes);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->DirSize, 58u);
}

TEST(ParseHeader, RefusesWhatIsNotAHeader) {
  const TBuffer two = HeaderImage(FinalHeader(TFormatGeneration::Two, 15, 58));
  const TBuffer three = HeaderImage(FinalHeader(TFormatGeneration::Three, 16, 58));
  // Takes the buffer by value, so each row damages its own copy and the two good images stay
  // intact for the rows after it.
  auto with = [](TBuffer bytes, std::size_t at, std::uint8_t value) {
    bytes[at] = value;
    return bytes;
  };
  struct TCase {
    const char* What;
    TBuffer Bytes;
  };
  // The length needed depends on the version: a generation three image without its last byte has
  // 12 bytes, enough for generation two but not for three. Version 4 is put into the 13-byte
  // image, so that a lack of bytes for either known generation cannot explain the refusal.
  const TCase cases[] = {
      {"empty", {}},
      {"magic only", {0x41, 0x50, 0x4B}},
      {"generation 2 one byte short", TBuffer(two.begin(), two.end() - 1)},
      {"generation 3 without PreStep", TBuffer(three.begin(), three.end() - 1)},
      {"lower-case magic", with(two, 0, 'a')},
      {"wrong third magic byte", with(two, 2, 'Z')},
      {"version 0", with(two, 3, 0)},
      {"version 1", with(two, 3, 1)},
      {"version 4", with(three, 3, 4)},
      {"version as a character", with(two, 3, '2')},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_FALSE(ParseHeader(c.Bytes));
  }
}

// A writer appends the placeholder first and rewrites the final header over
// it last, in a file as in memory.
TEST(ByteSink, RewriteStartLeavesWhatFollowsInPlace) {
  const std::uint8_t data[] = {0x61, 0x62, 0x63};
  const TBuffer placeholder = HeaderImage(Placeholder(TFormatGeneration::Three));
  const TBuffer final = HeaderImage(FinalHeader(TFormatGeneration::Three, 16, 0));
  const std::vector<std::uint8_t> expected = {
      0x41, 0x50, 0x4B,        // Magic
      0x03,                    // Version
      0x10, 0x00, 0x00, 0x00,  // DirOffset
      0x00, 0x00, 0x00, 0x00,  // DirSize
      0x01,                    // PreStep
      0x61, 0x62, 0x63,        // data left in place
  };

  test::TScratchDir dir;
  const std::string path = (dir / "out.apk").string();
  std::optional<platform::TFile> file = platform::TFile::Create(path);
  ASSERT_TRUE(file);
  TFileSink fileSink(*file);
  fileSink.Append(placeholder);
  // Position 13 is the length of the generation three header, where the data begins; the 3 data
  // bytes then give the DirOffset of 16.
  EXPECT_EQ(file->Position(), 13u);
  fileSink.Append(data);
  fileSink.RewriteStart(final);
  file->Close();
  EXPECT_EQ(test::ReadBytes(path), expected);

  TBuffer memory;
  TMemorySink memorySink(memory);
  memorySink.Append(placeholder);
  memorySink.Append(data);
  memorySink.RewriteStart(final);
  EXPECT_EQ(memory, expected);
}

TEST(ByteSink, MemoryRefusesToRewriteBytesNotWritten) {
  TBuffer memory;
  TMemorySink sink(memory);
  const std::uint8_t two[] = {1, 2};
  sink.Append(std::span(two, 1));
  // One byte is held and two are to be rewritten, so the call has to throw without making the
  // buffer longer: memory must still be the single byte 1.
  EXPECT_THROW(sink.RewriteStart(two), EInOutError);
  EXPECT_EQ(memory, TBuffer{1});
}

}  // namespace
}  // namespace arkwell
