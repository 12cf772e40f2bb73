/*
 * Pins the byte layout of directory records and how they are read back. SerializeDirectory is
 * compared with record images and bytes written out by hand; ParseDirectory is then given its
 * output, the same images and damaged copies of them. The TRecordSplitter tests feed such bytes in
 * pieces and follow which entries come out after each one. The test of every cut builds its input
 * with SerializeDirectory, so when both fail, look at the layout tests first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "format/Directory.h"
#include "support/KnownImages.h"

namespace arkwell {
namespace {

// Gives an entry whose stored and original sizes are equal, as for a member kept uncompressed.
// Flags and Reserved keep the defaults of TAPKEntry, which must be 0 for the worked example to
// match its images.
TAPKEntry Entry(std::string name, std::uint32_t offset, std::uint32_t size, std::uint32_t crc) {
  TAPKEntry entry;
  entry.Name = std::move(name);
  entry.Offset = offset;
  entry.StoredSize = size;
  entry.OriginalSize = size;
  entry.Crc = crc;
  return entry;
}

// The worked example: a.txt holding "abc" (CRC-32 of "abc" is 0x352441C2, a
// standard value), then the empty sub\e.dat right after its 3 bytes.
TAPKEntries WorkedExample(std::uint32_t headerLength) {
  // The first member begins right after the header, so a header of 12 gives offsets 12 and 15, and
  // one of 13 gives 13 and 16.
  return {Entry("a.txt", headerLength, 3, 0x352441C2u),
          Entry("sub\\e.dat", headerLength + 3, 0, 0)};
}

// The first buffer is taken by value and extended, so the caller's own buffer stays as it was and
// can be used again.
TBuffer Concatenated(TBuffer first, const TBuffer& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

TEST(SerializeDirectory, WorkedExampleBothGenerations) {
  struct TCase {
    std::uint32_t HeaderLength;
    std::uint8_t AOffset, EOffset;
  };
  for (const TCase& c : {TCase{12, 0x0C, 0x0F}, TCase{13, 0x0D, 0x10}}) {
    SCOPED_TRACE(c.HeaderLength);
    const TBuffer a = test::ARecordImage(c.AOffset, 0);
    const TBuffer e = test::ERecordImage(c.EOffset, 0);
    // The images are checked before they serve as the expected bytes: 5 name bytes + 22 = 27, and
    // 9 + 22 = 31.
    ASSERT_EQ(a.size(), 27u);
    ASSERT_EQ(e.size(), 31u);
    const TBuffer serialized = SerializeDirectory(WorkedExample(c.HeaderLength));
    EXPECT_EQ(serialized.size(), 58u);  // the DirSize of the example
    EXPECT_EQ(serialized, Concatenated(a, e));
  }
}

TEST(SerializeDirectory, EveryFieldInItsPlace) {
  // The bytes of the four-byte fields all differ, so two fields exchanged or a wrong byte order
  // cannot go unnoticed: 0x11121314 must come out low byte first, as 14 13 12 11.
  TAPKEntry entry;
  entry.Name = "n";
  entry.Offset = 0x11121314u;
  entry.StoredSize = 0x21222324u;
  entry.Flags = 0x03;
  entry.OriginalSize = 0x31323334u;
  entry.Crc = 0x41424344u;
  entry.Reserved = 0x51525354u;
  const TBuffer expected = {
      0x6E,                    // Name "n"
      0x00,                    // terminator
      0x14, 0x13, 0x12, 0x11,  // Offset
      0x24, 0x23, 0x22, 0x21,  // StoredSize
      0x03,                    // Flags
      0x34, 0x33, 0x32, 0x31,  // OriginalSize
      0x44, 0x43, 0x42, 0x41,  // Crc
      0x54, 0x53, 0x52, 0x51,  // Reserved
  };
  EXPECT_EQ(SerializeDirectory({entry}), expected);
}

// The 22 bytes are the name's terminator, five fields of four bytes and the one byte of Flags: 1 +
// 20 + 1.
TEST(SerializeDirectory, RecordIsNamePlus22Bytes) {
  EXPECT_TRUE(SerializeDirectory({}).empty());
  EXPECT_EQ(SerializeDirectory({Entry("a.txt", 12, 5, 0)}).size(), 27u);  // 5 + 22
  // Code-page letters are stored as their bytes, one byte each.
  EXPECT_EQ(SerializeDirectory({Entry("\xE4\xF6\xFC", 12, 0, 0)}).size(), 25u);  // 3 + 22
}

TEST(ParseDirectory, RoundTripsSerializeDirectory) {
  TAPKEntries entries = WorkedExample(12);
  entries[0].Flags = kFlagCompressed | kFlagScrambled;
  entries[1].Reserved = 0xFFFFFFFFu;
  // A hex escape runs on for as long as hex digits follow; here the t, the backslash and the dot
  // end it. The large StoredSize has no data behind it, which is fine because the parser is given
  // the directory bytes alone.
  entries.push_back(Entry("top\\mid\\\xE9t\xE9.ext", 15, 0x7FFFFFFFu, 0xDEADBEEFu));
  std::optional<TAPKEntries> parsed = ParseDirectory(SerializeDirectory(entries));
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->size(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(i);
    const TAPKEntry& want = entries[i];
    const TAPKEntry& got = (*parsed)[i];
    EXPECT_EQ(got.Name, want.Name);
    EXPECT_EQ(got.Offset, want.Offset);
    EXPECT_EQ(got.StoredSize, want.StoredSize);
    EXPECT_EQ(got.Flags, want.Flags);
    EXPECT_EQ(got.OriginalSize, want.OriginalSize);
    EXPECT_EQ(got.Crc, want.Crc);
    EXPECT_EQ(got.Reserved, want.Reserved);
  }
}

TEST(ParseDirectory, EmptyBytesAreAnEmptyList) {
  // No bytes at all are a valid directory without members, so the result holds an empty list; a
  // refusal would be an optional without a value.
  std::optional<TAPKEntries> parsed = ParseDirectory({});
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(parsed->empty());
}

// Cut anywhere but at a record boundary, the bytes are not whole records.
TEST(ParseDirectory, RefusesEveryTruncation) {
  const TBuffer whole = Concatenated(test::ARecordImage(12, 0), test::ERecordImage(15, 0));
  for (std::size_t length = 1; length < whole.size(); ++length) {
    SCOPED_TRACE(length);
    const std::optional<TAPKEntries> parsed = ParseDirectory(std::span(whole.data(), length));
    // After 27 bytes a.txt's record is complete, and nothing in the bytes tells that another was
    // to follow, so this cut reads as a directory of one.
    if (length == 27) {
      ASSERT_TRUE(parsed);
      EXPECT_EQ(parsed->size(), 1u);
    } else {
      EXPECT_FALSE(parsed);
    }
  }
}

TEST(ParseDirectory, RefusesAnEmptyName) {
  TBuffer bytes = test::ARecordImage(12, 0);
  bytes.erase(bytes.begin(), bytes.begin() + 5);  // the record without its name
  EXPECT_FALSE(ParseDirectory(bytes));
  // One bad record refuses the whole directory; the good record before it is not handed back.
  EXPECT_FALSE(ParseDirectory(Concatenated(test::ARecordImage(12, 0), bytes)));
}

TEST(ParseDirectory, RefusesAMissingTerminator) {
  const TBuffer nameOnly = {0x61, 0x2E, 0x74, 0x78, 0x74};  // "a.txt", no 0
  EXPECT_FALSE(ParseDirectory(nameOnly));
  EXPECT_FALSE(ParseDirectory(Concatenated(test::ARecordImage(12, 0), nameOnly)));
}

// However the bytes are cut into pieces, each record is handed on once its
// last byte is fed, whole and in order, and a name spanning many pieces is
// put together.
TEST(RecordSplitter, EveryCutOfThePiecesGivesEachRecordAsItCompletes) {
  TAPKEntries entries = WorkedExample(12);
  entries.push_back(Entry(std::string(300, 'n'), 15, 0, 0));  // longer than most pieces
  entries.push_back(Entry("z", 15, 0, 0x01020304u));
  const TBuffer whole = SerializeDirectory(entries);
  std::vector<std::size_t> ends;  // where each record's last byte is
  for (std::size_t end = 0; const TAPKEntry& entry : entries) {
    // With 22 bytes besides each name the ends are 27, 58, 380 and 403, counted from the start of
    // the directory.
    ends.push_back(end += entry.Name.size() + kRecordFixedLength);
  }
  for (std::size_t pieceSize = 1; pieceSize <= whole.size(); ++pieceSize) {
    SCOPED_TRACE(pieceSize);
    // The splitter keeps an unfinished record from one Feed to the next, so each piece size needs
    // a fresh one.
    TRecordSplitter splitter;
    TAPKEntries got;
    for (std::size_t fed = 0; fed < whole.size();) {
      const std::size_t piece = std::min(pieceSize, whole.size() - fed);
      ASSERT_TRUE(splitter.Feed(std::span(whole.data() + fed, piece),
                                [&](TAPKEntry&& entry) { got.push_back(std::move(entry)); }));
      fed += piece;
      // Counts the ends at or before fed. With pieces of 30, the first leaves fed at 30: one
      // record is complete, but its end is 27, so the splitter is inside the next record.
      const auto complete =
          static_cast<std::size_t>(std::upper_bound(ends.begin(), ends.end(), fed) - ends.begin());
      ASSERT_EQ(got.size(), complete) << "after " << fed << " bytes";
      EXPECT_EQ(splitter.AtRecordBoundary(), complete > 0 && ends[complete - 1] == fed);
    }
    ASSERT_EQ(got.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(got[i].Name, entries[i].Name);
      EXPECT_EQ(got[i].Offset, entries[i].Offset);
      EXPECT_EQ(got[i].Crc, entries[i].Crc);
    }
  }
}

TEST(RecordSplitter, AnEmptyNameInALaterPieceStopsItThere) {
  TBuffer nameless = test::ARecordImage(12, 0);
  nameless.erase(nameless.begin(), nameless.begin() + 5);
  const TBuffer bytes = Concatenated(test::ARecordImage(12, 0), nameless);
  TRecordSplitter splitter;
  std::size_t records = 0;
  const auto count = [&](TAPKEntry&&) { ++records; };
  EXPECT_TRUE(splitter.Feed(std::span(bytes.data(), 27), count));
  EXPECT_EQ(records, 1u);
  // This single byte is the terminator of a name with no letters, and it is refused at once,
  // without waiting for the rest of the record.
  EXPECT_FALSE(splitter.Feed(std::span(bytes.data() + 27, 1), count));
  // The refusal must last. A splitter that began afresh here would take 0C as a name and 00 as its
  // terminator, and would accept the piece as an unfinished record.
  EXPECT_FALSE(splitter.Feed(std::span(bytes.data() + 28, bytes.size() - 28), count));
  EXPECT_EQ(records, 1u);
}

}  // namespace
}  // namespace arkwell
