// Pull reading of one member: in pieces of any size, from any position, the
// check of a pass from the start, and the checkpoints that spare a seek back
// a restart of the inflater.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "format/MemberReader.h"
#include "support/ArchiveImage.h"
#include "support/HostileArchives.h"

namespace arkwell::test {
namespace {

// Text that deflates, with no period short enough for one match to span it.
std::string Lines(std::size_t size) {
  std::string text;
  std::uint32_t state = 7;
  while (text.size() < size) {
    state = state * 1664525u + 1013904223u;
    text += "line " + std::to_string(text.size()) + " of " + std::to_string(state >> 20) + "\n";
  }
  text.resize(size);
  return text;
}

// Counts what is read, and fails every read once told to.
class TWatchedSource final : public TByteSource {
 public:
  explicit TWatchedSource(const TBuffer& bytes) : Inner_(bytes) {}
  std::uint64_t Size() override { return Inner_.Size(); }
  void ReadAt(std::uint64_t offset, std::span<std::uint8_t> data) override {
    if (Failing) throw EInOutError("read", "watched", 5, "Input/output error");
    Lowest = std::min(Lowest, offset);
    Read += data.size();
    Inner_.ReadAt(offset, data);
  }
  void Forget() {
    Lowest = UINT64_MAX;
    Read = 0;
  }

  std::uint64_t Lowest = UINT64_MAX;
  std::uint64_t Read = 0;
  bool Failing = false;

 private:
  TMemorySource Inner_;
};

std::string ReadRest(TMemberReader& reader, std::size_t piece) {
  std::string out;
  std::vector<std::uint8_t> buffer(piece);
  for (;;) {
    const std::size_t got = reader.Read(buffer);
    if (got == 0) return out;
    out.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
  }
}

std::string ReadSome(TMemberReader& reader, std::size_t count) {
  std::vector<std::uint8_t> buffer(count);
  const std::size_t got = reader.Read(buffer);
  return std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
}

// One member of each kind: stored, scrambled, compressed, both; 300 KiB,
// past the 64 KiB pieces the stored bytes are read in.
struct TKind {
  const char* Name;
  bool Compress;
  bool Scramble;
};
constexpr TKind kKinds[] = {
    {"stored", false, false},
    {"scrambled", false, true},
    {"compressed", true, false},
    {"both", true, true},
};

class MemberReaderTest : public ::testing::TestWithParam<TFormatGeneration> {
 protected:
  const std::string Text = Lines(300 * 1024);
  // Small checkpoints, so that 300 KiB takes many and thins them twice.
  static constexpr TCheckpointPlan kPlan{4096, 8};

  TBuffer Image() const {
    std::vector<TMemberSpec> members;
    for (const TKind& kind : kKinds)
      members.push_back({kind.Name, Text, kind.Compress, kind.Scramble});
    members.push_back({"empty", "", false, true});
    return BuildArchiveImage(GetParam(), members);
  }
};

TEST_P(MemberReaderTest, ReadsWholeInPiecesOfAnySize) {
  const TBuffer image = Image();
  TMemorySource source(image);
  const TArchiveDirectory directory = ReadArchiveDirectory(source);
  for (const TAPKEntry& entry : directory.Entries) {
    const std::string& want = entry.Name == "empty" ? std::string() : Text;
    for (std::size_t piece :
         {std::size_t{1}, std::size_t{4095}, std::size_t{65536}, want.size() + 1}) {
      SCOPED_TRACE(entry.Name + " in pieces of " + std::to_string(piece));
      TMemberReader reader(source, directory, entry, kPlan);
      EXPECT_EQ(ReadRest(reader, piece), want);
      EXPECT_EQ(reader.Position(), want.size());
      EXPECT_EQ(ReadSome(reader, 10), "");  // the end stays the end
    }
  }
}

TEST_P(MemberReaderTest, SeeksAnywhereForwardAndBack) {
  const TBuffer image = Image();
  TMemorySource source(image);
  const TArchiveDirectory directory = ReadArchiveDirectory(source);
  for (const TAPKEntry& entry : directory.Entries) {
    if (entry.OriginalSize == 0) continue;
    SCOPED_TRACE(entry.Name);
    TMemberReader reader(source, directory, entry, kPlan);
    // The ends, the 64 KiB pieces' borders, then spread positions.
    std::vector<std::uint64_t> positions = {Text.size(), Text.size() - 1, 0,    65535, 65536,
                                            65537,       131072,          4096, 1};
    std::uint32_t state = 99;
    for (int i = 0; i < 60; ++i) {
      state = state * 1664525u + 1013904223u;
      positions.push_back(state % Text.size());
    }
    for (std::uint64_t position : positions) {
      reader.Seek(position);
      const std::size_t length = 1 + position % 9000;
      ASSERT_EQ(ReadSome(reader, length), Text.substr(position, length)) << position;
    }
  }
}

// Once read, a compressed member is inflated again from the checkpoint
// before a position, not from its first stored byte.
TEST_P(MemberReaderTest, ASeekBackStartsFromACheckpoint) {
  const TBuffer image = Image();
  TWatchedSource source(image);
  const TArchiveDirectory directory = ReadArchiveDirectory(source);
  for (const TAPKEntry& entry : directory.Entries) {
    if ((entry.Flags & kFlagCompressed) == 0) continue;
    SCOPED_TRACE(entry.Name);
    TMemberReader reader(source, directory, entry, kPlan);
    EXPECT_EQ(ReadRest(reader, 65536), Text);
    source.Forget();
    const std::uint64_t back = Text.size() - 10000;
    reader.Seek(back);
    EXPECT_EQ(ReadSome(reader, 100), Text.substr(back, 100));
    // A fresh start would read from entry.Offset; the checkpoints before
    // 290 KiB lie well into the stored bytes.
    EXPECT_GT(source.Lowest, entry.Offset + entry.StoredSize / 2);
    EXPECT_LT(source.Read, entry.StoredSize / 2);
  }
}

// A pass from 0 is checked at its end; after a seek elsewhere it is not,
// and a seek to 0 starts a checked pass again.
TEST_P(MemberReaderTest, OnlyAPassFromTheStartIsChecked) {
  TArchiveParts parts = MakeArchiveParts(
      GetParam(), {{"stored", "stored bytes", false, false}, {"packed", Text, true, false}});
  // Not scrambled: a scrambled member's seed takes its CRC-32 in.
  for (TAPKEntry& entry : parts.Entries) entry.Crc ^= 1;
  const TBuffer image = JoinArchive(parts);
  TMemorySource source(image);
  const TArchiveDirectory directory = ReadArchiveDirectory(source);
  for (const TAPKEntry& entry : directory.Entries) {
    SCOPED_TRACE(entry.Name);
    const std::string want = entry.Name == "stored" ? "stored bytes" : Text;
    TMemberReader reader(source, directory, entry);
    std::vector<std::uint8_t> buffer(want.size());
    EXPECT_EQ(reader.Read(buffer), want.size());
    EXPECT_THROW(
        try { reader.Read(buffer); } catch (const EFormatError& error) {
          EXPECT_EQ(std::string(error.what()), "bad CRC-32 for " + entry.Name);
          throw;
        },
        EFormatError);
    reader.Seek(1);
    EXPECT_EQ(ReadRest(reader, 1000), want.substr(1));
    reader.Seek(0);
    EXPECT_EQ(reader.Read(buffer), want.size());
    EXPECT_THROW(reader.Read(buffer), EFormatError);
  }
}

// Every member the hostile table damages fails a pass with the message the
// whole-member read gives; every other member reads back.
TEST_P(MemberReaderTest, FailsTheHostileMembersAsAWholeReadDoes) {
  for (const THostileArchive& hostile : HostileArchives()) {
    if (hostile.DamagedMember.empty()) continue;
    SCOPED_TRACE(hostile.Name);
    const TBuffer image = hostile.Build(GetParam());
    TMemorySource source(image);
    const TArchiveDirectory directory = ReadArchiveDirectory(source);
    for (const TAPKEntry& entry : directory.Entries) {
      TMemberReader reader(source, directory, entry);
      if (entry.Name != hostile.DamagedMember) {
        EXPECT_EQ(ReadRest(reader, 7), ReadMember(source, directory, entry));
        continue;
      }
      std::string message;
      std::string got;
      try {
        got = ReadRest(reader, 7);
      } catch (const EFormatError& error) {
        message = error.what();
      }
      EXPECT_NE(message.find(hostile.Message), std::string::npos) << message;
      EXPECT_LE(got.size(), entry.OriginalSize);
    }
  }
}

// A read that fails leaves zeros where it wrote and the position where it
// was; the next read goes on from there.
TEST_P(MemberReaderTest, AFailedReadLeavesNothing) {
  const TBuffer image = Image();
  TWatchedSource source(image);
  const TArchiveDirectory directory = ReadArchiveDirectory(source);
  for (const TAPKEntry& entry : directory.Entries) {
    if (entry.OriginalSize == 0) continue;
    SCOPED_TRACE(entry.Name);
    TMemberReader reader(source, directory, entry, kPlan);
    EXPECT_EQ(ReadSome(reader, 100000), Text.substr(0, 100000));
    source.Failing = true;
    std::vector<std::uint8_t> buffer(200000, 0xAB);
    EXPECT_THROW(reader.Read(buffer), EInOutError);
    EXPECT_EQ(reader.Position(), 100000u);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b == 0; }));
    source.Failing = false;
    EXPECT_EQ(ReadRest(reader, 50000), Text.substr(100000));
  }
}

INSTANTIATE_TEST_SUITE_P(Generations, MemberReaderTest,
                         ::testing::Values(TFormatGeneration::Two, TFormatGeneration::Three));

}  // namespace
}  // namespace arkwell::test
