// The format reader against every truncation and every single-byte change of
// small archives: it must refuse them with EFormatError, or give back exactly
// the original contents; never crash, hang or hand out different bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>

#include "format/ArchiveReader.h"
#include "format/Directory.h"
#include "support/ArchiveImage.h"
#include "support/TestSupport.h"
#include "unpacker/MemberName.h"

namespace arkwell::test {
namespace {

// One member of each kind of flags, an empty one and a nested name.
std::vector<TMemberSpec> Members() {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "line " + std::to_string(i) + "\n";
  return {
      {"raw.txt", "abc", false, false},
      {"sub\\packed.txt", text, true, false},
      {"scrambled.bin", "\x01\x02\x03\x04\x05", false, true},
      {"both.txt", text, true, true},
      {"empty", "", false, true},
  };
}

std::map<std::string, std::string> Expected() {
  std::map<std::string, std::string> contents;
  for (const TMemberSpec& member : Members()) contents[member.Name] = member.Contents;
  return contents;
}

// Every member's original bytes; raises EFormatError where the reader does.
std::map<std::string, std::string> ReadAll(std::span<const std::uint8_t> bytes) {
  TMemorySource source(bytes);
  TArchiveDirectory directory = ReadArchiveDirectory(source);
  std::map<std::string, std::string> contents;
  for (const TAPKEntry& entry : directory.Entries) {
    std::string& data = contents[entry.Name];
    ReadMemberData(source, directory, entry, [&](std::span<const std::uint8_t> piece) {
      data.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    });
  }
  return contents;
}

class HostileReaderTest : public ::testing::TestWithParam<TFormatGeneration> {};

TEST_P(HostileReaderTest, TheUntouchedImageReadsBack) {
  EXPECT_EQ(ReadAll(BuildArchiveImage(GetParam(), Members())), Expected());
}

TEST_P(HostileReaderTest, EveryTruncationIsRefusedAsAWhole) {
  const TBuffer archive = BuildArchiveImage(GetParam(), Members());
  for (std::size_t length = 0; length < archive.size(); ++length) {
    TMemorySource source(std::span(archive.data(), length));
    EXPECT_THROW(ReadArchiveDirectory(source), EFormatError) << "length " << length;
  }
}

TEST_P(HostileReaderTest, EveryChangedByteIsRefusedOrHarmless) {
  const TBuffer archive = BuildArchiveImage(GetParam(), Members());
  const std::map<std::string, std::string> expected = Expected();
  std::size_t refused = 0;
  for (std::size_t position = 0; position < archive.size(); ++position) {
    for (std::uint8_t mask : std::initializer_list<std::uint8_t>{0x01, 0x80, 0xFF}) {
      TBuffer changed = archive;
      changed[position] ^= mask;
      try {
        // A change the format cannot see (PreStep 1 to 0x81, padding bits at
        // the end of a deflate stream) must still give the same contents.
        EXPECT_EQ(ReadAll(changed), expected) << "byte " << position << " ^ " << int{mask};
      } catch (const EFormatError&) {
        ++refused;
      }
    }
  }
  EXPECT_GT(refused, archive.size() * 2);
}

// ---- Directory bombs ----

// One record, or the bytes in place of one, repeated into a directory of
// 256 MiB from a stored directory of about 2 MiB. ArkwellUnpack /list must
// refuse each at its first bad record, in an address space a quarter the
// size of the directory.
TEST(DirectoryBomb, IsRefusedAtItsFirstBadRecordInBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer reserves more address space than the limit allows";
#endif
  if (std::system("prlimit --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "prlimit missing";
  const auto recordOf = [](const std::function<void(TAPKEntry&)>& edit) {
    TAPKEntry entry;
    entry.Name = "bomb.txt";
    entry.Offset = 13;  // the generation-3 header's length: a valid first record
    edit(entry);
    TBuffer record;
    AppendRecord(entry, record);
    return record;
  };
  struct TBomb {
    std::string Name;
    TBuffer Record;
    std::string Message;
  };
  const TBomb bombs[] = {
      {"empty members", recordOf([](TAPKEntry&) {}), "member name \"bomb.txt\" occurs twice"},
      {"one-byte members", recordOf([](TAPKEntry& e) { e.StoredSize = e.OriginalSize = 1; }),
       "member \"bomb.txt\" does not begin where the previous one ends"},
      {"unknown flags", recordOf([](TAPKEntry& e) { e.Flags = 4; }),
       "member \"bomb.txt\" has unknown flags"},
      {"empty names", TBuffer(30, 0), "the directory is not a sequence of whole records"},
  };
  const std::string limit = "--as=" + std::to_string(64u << 20);
  for (const TBomb& bomb : bombs) {
    SCOPED_TRACE(bomb.Name);
    TScratchDir scratch;
    const TBuffer archive =
        DirectoryBomb(TFormatGeneration::Three, bomb.Record, (256u << 20) / bomb.Record.size());
    WriteFile(scratch / "bomb.apk", std::string(archive.begin(), archive.end()));
    TRunResult run = RunProgram(ArkwellUnpackPath(), {"/list", "bomb.apk"}, scratch.Path(),
                                {"prlimit", limit, "--"});
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err, "bomb.apk: " + bomb.Message + "\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Generations, HostileReaderTest,
                         ::testing::Values(TFormatGeneration::Two, TFormatGeneration::Three),
                         [](const auto& test) {
                           return test.param == TFormatGeneration::Two ? "Two" : "Three";
                         });

}  // namespace
}  // namespace arkwell::test
