/*
 * Pins the header's byte layout and checks that reading is its inverse. The first test compares
 * HeaderImage with known bytes; the later ones then use HeaderImage to make input for ParseHeader,
 * which must give the same fields back or an empty optional. Test headers come from the writer's
 * rules for a generation, so no test sets Version or PreStep by hand.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "format/FormatRules.h"
#include "format/Header.h"
#include "support/KnownImages.h"

namespace arkwell {
namespace {

TAPKHeader Placeholder(TFormatGeneration generation) {
  return PlaceholderHeader(WriterRules(generation));
}

// Changes only the two directory fields of the placeholder. In the worked example 3 data bytes
// follow the header, so the directory begins at 12 + 3 = 15 in generation 2 and at 13 + 3 = 16 in
// generation 3.
TAPKHeader FinalHeader(TFormatGeneration generation, std::uint32_t dirOffset,
                       std::uint32_t dirSize) {
  TAPKHeader header = Placeholder(generation);
  header.DirOffset = dirOffset;
  header.DirSize = dirSize;
  return header;
}

// Every image against the format's layout: the placeholders and final
// headers of docs/format.md (support/KnownImages.h), and one whose fields
// have four distinct bytes, so that their order shows.
TEST(HeaderImage, FieldByFieldLittleEndian) {
  struct TCase {
    const char* What;
    TAPKHeader Header;
    TBuffer Image;
  };
  const TCase cases[] = {
      {"placeholder, generation 2", Placeholder(TFormatGeneration::Two),
       test::PlaceholderHeaderImage(TFormatGeneration::Two)},
      {"placeholder, generation 3", Placeholder(TFormatGeneration::Three),
       test::PlaceholderHeaderImage(TFormatGeneration::Three)},
      {"worked example, generation 2", FinalHeader(TFormatGeneration::Two, 15, 58),
       test::WorkedExampleHeaderImage(TFormatGeneration::Two)},
      {"worked example, generation 3", FinalHeader(TFormatGeneration::Three, 16, 58),
       test::WorkedExampleHeaderImage(TFormatGeneration::Three)},
      {"four distinct bytes a field",
       FinalHeader(TFormatGeneration::Two, 0x12345678u, 0xA1B2C3D4u),
       {
           0x41, 0x50, 0x4B,        // Magic
           0x02,                    // Version
           0x78, 0x56, 0x34, 0x12,  // DirOffset
           0xD4, 0xC3, 0xB2, 0xA1,  // DirSize
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(HeaderImage(c.Header), c.Image);
  }
}

TEST(ParseHeader, ReadsBackBothGenerations) {
  for (TFormatGeneration generation : {TFormatGeneration::Two, TFormatGeneration::Three}) {
    // Distinct bytes make a swapped order or exchanged fields show. An error made alike in writing
    // and reading would cancel out here; only the fixed images above catch that.
    const TAPKHeader written = FinalHeader(generation, 0x01020304u, 0xF0E0D0C0u);
    std::optional<TAPKHeader> read = ParseHeader(HeaderImage(written));
    // Must stop the test on failure, since the lines below dereference the optional.
    ASSERT_TRUE(read);
    EXPECT_EQ(read->Version, written.Version);
    EXPECT_EQ(read->DirOffset, written.DirOffset);
    EXPECT_EQ(read->DirSize, written.DirSize);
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
  // Takes the bytes by value, so each row damages its own copy and two and three stay whole.
  auto with = [](TBuffer bytes, std::size_t at, std::uint8_t value) {
    bytes[at] = value;
    return bytes;
  };
  struct TCase {
    const char* What;
    TBuffer Bytes;
  };
  // The version decides the length needed: 12 bytes suffice for generation 2, but are one short
  // for generation 3. Version 4 is put into the 13-byte image, so a lack of bytes cannot be why it
  // is refused. The character '2' is the byte 0x32, not 2.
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

}  // namespace
}  // namespace arkwell
