// The format writer in memory: the worked example of docs/format.md byte for
// byte in both generations, the empty archive, the 4 GiB limit and an
// abandoned write, members handed over in pieces.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "format/ArchiveKeyText.h"
#include "format/ArchiveReader.h"
#include "format/ArchiveWriter.h"
#include "format/ByteSink.h"
#include "format/ByteSource.h"
#include "format/StoredMember.h"
#include "support/KnownImages.h"
#include "support/TestData.h"
#include "transforms/Compress.h"
#include "transforms/ForcedDeflater.h"
#include "transforms/Scramble.h"

namespace arkwell {
namespace {

bool DefaultKeyText() {
  return ArchiveKeyText() == std::string_view(ARKWELL_DEFAULT_KEY_TEXT);
}

TBuffer Slice(const TBuffer& bytes, std::size_t begin, std::size_t end) {
  return TBuffer(bytes.begin() + static_cast<std::ptrdiff_t>(begin),
                 bytes.begin() + static_cast<std::ptrdiff_t>(end));
}

TBuffer Joined(std::initializer_list<TBuffer> parts) {
  TBuffer joined;
  for (const TBuffer& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

// The stored directory unscrambled with seed and inflated; empty when it
// does not inflate.
TBuffer SerializedDirectory(TBuffer stored, std::uint32_t seed, bool preStep) {
  ScrambleBuffer(stored, seed, preStep);
  TInflater inflater(1 << 20);
  TBuffer serialized;
  const bool valid = inflater.Feed(stored, [&](std::span<const std::uint8_t> piece) {
    serialized.insert(serialized.end(), piece.begin(), piece.end());
  });
  if (!valid || !inflater.Ended()) return {};
  return serialized;
}

struct TExampleCase {
  const char* What;
  TFormatGeneration Generation;
  bool Compress;
  bool Scramble;
  TBuffer Data;                 // the data area: a.txt's stored bytes
  std::uint32_t DirectorySeed;  // from docs/format.md, with the default key text
};

// a.txt's keystream with /encrypt, step by step with the generator of
// docs/format.md (S' = lo * 0x4650 + hi, hi with the sign kept):
//   generation 2, seed (3 * 12) XOR 0x352441C2 = 0x352441E6, no pre-step:
//     0x12197BE0 + 0x3524 = 0x1219B104 -> 04
//     0x309E6940 + 0x1219 = 0x309E7B59 -> 59
//     0x21E0E1D0 + 0x309E = 0x21E1126E -> 6E
//   and 61 62 63 XOR 04 59 6E = 65 3B 0D;
//   generation 3, seed 3 XOR K XOR 13 XOR 0x352441C2 = 0x0EA2440E, pre-step:
//     0x12B11860 + 0x0EA2 = 0x12B12702 (the pre-step, no byte)
//     0x0AB6BCA0 + 0x12B1 = 0x0AB6CF51 -> 51
//     0x38F0EF50 + 0x0AB6 = 0x38F0FA06 -> 06
//     0x44ABC5E0 + 0x38F0 = 0x44ABFED0 -> D0
//   and 61 62 63 XOR 51 06 D0 = 30 64 B3.
// "abc" does not compress (its zlib stream is 11 bytes), so /compress
// changes nothing.
const TBuffer kPlain = {0x61, 0x62, 0x63};
const TBuffer kScrambledTwo = {0x65, 0x3B, 0x0D};
const TBuffer kScrambledThree = {0x30, 0x64, 0xB3};

void PrintTo(const TExampleCase& c, std::ostream* out) {
  *out << c.What;
}

class WorkedExample : public ::testing::TestWithParam<TExampleCase> {};

TEST_P(WorkedExample, ByteForByte) {
  const TExampleCase& c = GetParam();
  if (c.Generation == TFormatGeneration::Three && !DefaultKeyText()) {
    GTEST_SKIP() << "built with a key text other than the default";
  }
  TBuffer archive;
  TMemorySink sink(archive);
  TSerialDeflater directory;
  TArchiveWriter writer(sink, WriterRules(c.Generation), directory);
  TStoredMember a = StoreMember(test::Bytes("abc"), c.Compress);
  writer.Add("a.txt", a, c.Scramble);
  TStoredMember e = StoreMember({}, c.Compress);
  writer.Add("sub\\e.dat", e, c.Scramble);
  writer.Finish();

  const bool three = c.Generation == TFormatGeneration::Three;
  const std::uint8_t headerLength = three ? 13 : 12;
  const std::uint8_t flags = c.Scramble ? 0x01 : 0x00;
  ASSERT_GT(archive.size(), headerLength + 3u);
  // DirOffset = header + 3 data bytes; DirSize 58 = 27 + 31.
  EXPECT_EQ(Slice(archive, 0, headerLength), test::WorkedExampleHeaderImage(c.Generation));
  EXPECT_EQ(Slice(archive, headerLength, headerLength + 3), c.Data);
  const TBuffer records = Joined(
      {test::ARecordImage(headerLength, flags), test::ERecordImage(headerLength + 3, flags)});
  EXPECT_EQ(
      SerializedDirectory(Slice(archive, headerLength + 3, archive.size()), c.DirectorySeed, three),
      records);
}

// Directory seeds: generation 2 15 * 58 = 0x366, generation 3 K XOR 16 XOR 58.
INSTANTIATE_TEST_SUITE_P(
    Options, WorkedExample,
    ::testing::Values(
        TExampleCase{"TwoPlain", TFormatGeneration::Two, false, false, kPlain, 0x366},
        TExampleCase{"TwoCompress", TFormatGeneration::Two, true, false, kPlain, 0x366},
        TExampleCase{"TwoEncrypt", TFormatGeneration::Two, false, true, kScrambledTwo, 0x366},
        TExampleCase{"TwoBoth", TFormatGeneration::Two, true, true, kScrambledTwo, 0x366},
        TExampleCase{"ThreePlain", TFormatGeneration::Three, false, false, kPlain, 0x3B8605E8},
        TExampleCase{"ThreeCompress", TFormatGeneration::Three, true, false, kPlain, 0x3B8605E8},
        TExampleCase{"ThreeEncrypt", TFormatGeneration::Three, false, true, kScrambledThree,
                     0x3B8605E8},
        TExampleCase{"ThreeBoth", TFormatGeneration::Three, true, true, kScrambledThree,
                     0x3B8605E8}),
    [](const auto& test) { return std::string(test.param.What); });

TBuffer EmptyArchive(TFormatGeneration generation) {
  TBuffer archive;
  TMemorySink sink(archive);
  TSerialDeflater directory;
  TArchiveWriter writer(sink, WriterRules(generation), directory);
  writer.Finish();
  return archive;
}

TEST(ArchiveWriter, EmptyArchiveGenerationTwo) {
  // The stored directory is the zlib stream of nothing (RFC 1950 around one
  // empty fixed block), scrambled with seed 12 * 0 = 0, whose keystream is
  // all zero bytes.
  const TBuffer expected = {
      0x41, 0x50, 0x4B,        // Magic "APK"
      0x02,                    // Version
      0x0C, 0x00, 0x00, 0x00,  // DirOffset 12: right after the header
      0x00, 0x00, 0x00, 0x00,  // DirSize 0
      0x78, 0xDA, 0x03, 0x00,  // stored directory: zlib header, empty fixed block
      0x00, 0x00, 0x00, 0x01,  // Adler-32 of nothing
  };
  EXPECT_EQ(EmptyArchive(TFormatGeneration::Two), expected);
}

TEST(ArchiveWriter, EmptyArchiveGenerationThree) {
  if (!DefaultKeyText()) GTEST_SKIP() << "built with a key text other than the default";
  // The stored directory is 78 DA 03 00 00 00 00 01 XOR the keystream of seed
  // K XOR 13 = 0x3B8605CF with the pre-step, 78 26 FE 3D 29 5F FE 11, derived
  // step by step with the generator of docs/format.md in a short script.
  const TBuffer expected = {
      0x41, 0x50, 0x4B,        // Magic "APK"
      0x03,                    // Version
      0x0D, 0x00, 0x00, 0x00,  // DirOffset 13
      0x00, 0x00, 0x00, 0x00,  // DirSize 0
      0x01,                    // PreStep
      0x00, 0xFC, 0xFD, 0x3D,  // stored directory, bytes 0-3
      0x29, 0x5F, 0xFE, 0x10,  // bytes 4-7
  };
  EXPECT_EQ(EmptyArchive(TFormatGeneration::Three), expected);
}

// Takes every byte and keeps none, so that an archive can reach 4 GiB.
class TDiscardingSink final : public TByteSink {
 public:
  void Write(std::span<const std::uint8_t> data) override { Written += data.size(); }
  void SeekToStart() override { ++Seeks; }

  std::uint64_t Written = 0;
  int Seeks = 0;
};

// Members up to the last position that can be recorded: the header, 255
// members of 16 MiB and one of 16 MiB - (header length + 1) end at 2^32 - 1.
// One buffer, added again and again without being scrambled, stands for the
// 255.
void FillTo4GiB(TArchiveWriter& writer, const TFormatRules& rules) {
  constexpr std::size_t kChunk = std::size_t{16} << 20;
  TStoredMember chunk{TBuffer(kChunk), static_cast<std::uint32_t>(kChunk), 0, false};
  for (int i = 0; i < 255; ++i) writer.Add("m" + std::to_string(i), chunk, false);
  const std::size_t rest = kChunk - (rules.HeaderLength + 1);
  TStoredMember last{TBuffer(rest), static_cast<std::uint32_t>(rest), 0, false};
  writer.Add("last", last, false);
}

TEST(ArchiveWriter, NothingIsWrittenPastTheLastPositionARecordHolds) {
  TDiscardingSink sink;
  TSerialDeflater directory;
  const TFormatRules rules = WriterRules(TFormatGeneration::Two);
  TArchiveWriter writer(sink, rules, directory);
  FillTo4GiB(writer, rules);
  ASSERT_EQ(sink.Written, 0xFFFFFFFFu);
  // An empty member still begins below 4 GiB; one more byte would end there.
  TStoredMember empty;
  writer.Add("empty", empty, false);
  TStoredMember one{TBuffer(1), 1, 0, false};
  try {
    writer.Add("one", one, false);
    ADD_FAILURE() << "no ERangeError";
  } catch (const ERangeError& error) {
    EXPECT_STREQ(error.what(), "member \"one\" would take the archive to 4 GiB or beyond");
  }
  // The same for a member to come in pieces, before its first piece.
  try {
    writer.BeginMember("pieces", 1);
    ADD_FAILURE() << "no ERangeError";
  } catch (const ERangeError& error) {
    EXPECT_STREQ(error.what(), "member \"pieces\" would take the archive to 4 GiB or beyond");
  }
  EXPECT_EQ(sink.Written, 0xFFFFFFFFu);
}

TEST(ArchiveWriter, NoDirectoryPastTheLastPositionARecordHolds) {
  TDiscardingSink sink;
  TSerialDeflater directory;
  const TFormatRules rules = WriterRules(TFormatGeneration::Three);
  TArchiveWriter writer(sink, rules, directory);
  FillTo4GiB(writer, rules);
  ASSERT_EQ(sink.Written, 0xFFFFFFFFu);
  try {
    writer.Finish();
    ADD_FAILURE() << "no ERangeError";
  } catch (const ERangeError& error) {
    EXPECT_STREQ(error.what(), "the directory would take the archive to 4 GiB or beyond");
  }
  EXPECT_EQ(sink.Written, 0xFFFFFFFFu);
  EXPECT_EQ(sink.Seeks, 0);  // the placeholder header stays
}

// A writer that goes before Finish abandons the archive: the placeholder
// header stays, and the reader refuses what is there.
TEST(ArchiveWriter, AbandonedArchiveKeepsItsPlaceholderHeader) {
  TBuffer archive;
  {
    TMemorySink sink(archive);
    TSerialDeflater directory;
    TArchiveWriter writer(sink, WriterRules(TFormatGeneration::Two), directory);
    TStoredMember a = StoreMember(test::Bytes("abc"), false);
    writer.Add("a.txt", a, false);
  }
  EXPECT_EQ(archive, Joined({test::PlaceholderHeaderImage(TFormatGeneration::Two), kPlain}));
  TMemorySource source(archive);
  try {
    ReadArchiveDirectory(source);
    ADD_FAILURE() << "read as a finished archive";
  } catch (const EFormatError& error) {
    EXPECT_STREQ(
        error.what(),
        "the archive is unfinished: its writer stopped before the directory (DirOffset is 0)");
  }
}

// Members handed over in pieces, however cut, give the archive of the same
// members added whole; the CRC-32 is taken as the pieces pass.
TEST(ArchiveWriter, MembersInPiecesGiveTheArchiveOfWholeOnes) {
  TBuffer text;
  for (unsigned i = 0; text.size() < 100000; ++i) {
    const std::string line = "line " + std::to_string(i) + "\n";
    text.insert(text.end(), line.begin(), line.end());
  }
  struct TCut {
    const char* What;
    std::vector<std::size_t> Pieces;  // lengths, in order; they add up to the member
  };
  const TCut cuts[] = {
      {"one piece", {text.size()}},
      {"uneven pieces", {1, 4095, 65536, text.size() - 69632}},
      {"empty pieces among them", {0, 50000, 0, text.size() - 50000, 0}},
  };
  for (const TFormatGeneration generation : {TFormatGeneration::Two, TFormatGeneration::Three}) {
    TBuffer whole;
    {
      TMemorySink sink(whole);
      TSerialDeflater directory;
      TArchiveWriter writer(sink, WriterRules(generation), directory);
      TStoredMember a = StoreMember(test::Bytes("abc"), false);
      writer.Add("a.txt", a, true);
      TStoredMember big = StoreMember(text, false);
      writer.Add("big.txt", big, false);
      TStoredMember empty = StoreMember({}, false);
      writer.Add("empty", empty, false);
      writer.Finish();
    }
    for (const TCut& cut : cuts) {
      SCOPED_TRACE(cut.What);
      TBuffer pieces;
      TMemorySink sink(pieces);
      TSerialDeflater directory;
      TArchiveWriter writer(sink, WriterRules(generation), directory);
      TStoredMember a = StoreMember(test::Bytes("abc"), false);
      writer.Add("a.txt", a, true);
      writer.BeginMember("big.txt", static_cast<std::uint32_t>(text.size()));
      std::size_t at = 0;
      for (std::size_t length : cut.Pieces) {
        writer.AppendToMember(std::span(text).subspan(at, length));
        at += length;
      }
      writer.EndMember();
      writer.BeginMember("empty", 0);
      writer.EndMember();
      writer.Finish();
      EXPECT_TRUE(pieces == whole) << "archives differ";
    }
  }
}

// A scrambled member handed over in pieces, its CRC-32 known first, gives
// the bytes of the same member added whole; pieces that do not match that
// CRC-32 are refused at the end.
TEST(ArchiveWriter, ScrambledPiecesGiveTheBytesOfTheWholeMember) {
  const TBuffer text = test::Bytes(std::string(5000, 'x') + "the end");
  for (TFormatGeneration generation : {TFormatGeneration::Two, TFormatGeneration::Three}) {
    TBuffer whole, pieces;
    TStoredMember stored = StoreMember(text, false);
    const std::uint32_t crc = stored.Crc;
    {
      TMemorySink sink(whole);
      TSerialDeflater directory;
      TArchiveWriter writer(sink, WriterRules(generation), directory);
      writer.Add("m", stored, true);
      writer.Finish();
    }
    {
      TMemorySink sink(pieces);
      TSerialDeflater directory;
      TArchiveWriter writer(sink, WriterRules(generation), directory);
      writer.BeginScrambledMember("m", static_cast<std::uint32_t>(text.size()), crc);
      TBuffer copy = text;
      writer.AppendToScrambledMember(std::span(copy).first(1));
      writer.AppendToScrambledMember(std::span(copy).subspan(1, 3000));
      writer.AppendToScrambledMember(std::span(copy).subspan(3001));
      writer.EndMember();
      writer.Finish();
    }
    EXPECT_TRUE(pieces == whole) << "archives differ";

    TBuffer changed;
    TMemorySink sink(changed);
    TSerialDeflater directory;
    TArchiveWriter writer(sink, WriterRules(generation), directory);
    writer.BeginScrambledMember("m", 3, crc);
    TBuffer other = test::Bytes("abc");
    writer.AppendToScrambledMember(other);
    EXPECT_THROW(writer.EndMember(), std::runtime_error);
  }
}

// A compressed member handed over as its stored bytes, its form known
// first, gives the bytes of the same member added whole, scrambled or not;
// stored bytes that do not add up to the size announced are refused.
TEST(ArchiveWriter, PreparedPiecesGiveTheBytesOfTheWholeMember) {
  const TBuffer text = test::TextBytes(600 * 1024, 3);
  for (bool scramble : {false, true}) {
    TBuffer whole, pieces;
    TStoredMember stored = StoreMember(text, true);
    ASSERT_TRUE(stored.Compressed);
    const TBuffer stream = stored.Bytes;
    {
      TMemorySink sink(whole);
      TSerialDeflater directory;
      TArchiveWriter writer(sink, WriterRules(TFormatGeneration::Three), directory);
      writer.Add("m", stored, scramble);
      writer.Finish();
    }
    {
      TMemorySink sink(pieces);
      TSerialDeflater directory;
      TArchiveWriter writer(sink, WriterRules(TFormatGeneration::Three), directory);
      writer.BeginPreparedMember("m", static_cast<std::uint32_t>(text.size()),
                                 static_cast<std::uint32_t>(stream.size()), stored.Crc, scramble);
      TBuffer copy = stream;
      writer.AppendToPreparedMember(std::span(copy).first(1000));
      writer.AppendToPreparedMember(std::span(copy).subspan(1000));
      writer.EndMember();
      writer.Finish();
    }
    EXPECT_TRUE(pieces == whole) << (scramble ? "scrambled" : "plain");
  }
  TBuffer archive;
  TMemorySink sink(archive);
  TSerialDeflater directory;
  TArchiveWriter writer(sink, WriterRules(TFormatGeneration::Two), directory);
  writer.BeginPreparedMember("m", 100, 4, 0, false);
  TBuffer five(5, 'x');
  EXPECT_THROW(writer.AppendToPreparedMember(five), std::runtime_error);
  writer.AppendToPreparedMember(std::span(five).first(3));
  EXPECT_THROW(writer.EndMember(), std::runtime_error);
}

// A write abandoned between pieces ends inside the member, behind the
// placeholder header.
TEST(ArchiveWriter, AbandonedBetweenPiecesEndsInsideTheMember) {
  TBuffer archive;
  {
    TMemorySink sink(archive);
    TSerialDeflater directory;
    TArchiveWriter writer(sink, WriterRules(TFormatGeneration::Two), directory);
    writer.BeginMember("a.txt", 5);
    writer.AppendToMember(test::Bytes("abc"));
  }
  const TBuffer expected = {
      0x41, 0x50, 0x4B,        // Magic "APK"
      0x02,                    // Version
      0x00, 0x00, 0x00, 0x00,  // DirOffset 0: the placeholder
      0x00, 0x00, 0x00, 0x00,  // DirSize 0
      0x61, 0x62, 0x63,        // the first three of a.txt's five bytes
  };
  EXPECT_EQ(archive, expected);
}

}  // namespace
}  // namespace arkwell
