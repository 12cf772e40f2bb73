// The format reader against every truncation and every single-byte change of
// small archives: it must refuse them with EFormatError, or give back exactly
// the original contents; never crash, hang or hand out different bytes.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "format/ArchiveReader.h"
#include "support/ArchiveImage.h"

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

class HostileReaderTest : public ::testing::TestWithParam<TFormatGeneration> {};

TEST_P(HostileReaderTest, TheUntouchedImageReadsBack) {
  EXPECT_EQ(ReadEveryMember(BuildArchiveImage(GetParam(), Members())).Contents, Expected());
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
    for (std::uint8_t mask : {0x01, 0x80, 0xFF}) {
      TBuffer changed = archive;
      changed[position] ^= mask;
      try {
        // A change the format cannot see (PreStep 1 to 0x81, padding bits at
        // the end of a deflate stream) must still give the same contents.
        EXPECT_EQ(ReadEveryMember(changed).Contents, expected)
            << "byte " << position << " ^ " << int{mask};
      } catch (const EFormatError&) {
        ++refused;
      }
    }
  }
  EXPECT_GT(refused, archive.size() * 2);
}

INSTANTIATE_TEST_SUITE_P(Generations, HostileReaderTest,
                         ::testing::Values(TFormatGeneration::Two, TFormatGeneration::Three),
                         [](const auto& info) {
                           return info.param == TFormatGeneration::Two ? "Two" : "Three";
                         });

}  // namespace
}  // namespace arkwell::test
