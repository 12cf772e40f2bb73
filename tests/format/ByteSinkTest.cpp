#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "format/ByteSink.h"
#include "format/FormatRules.h"
#include "format/Header.h"
#include "platform/Errors.h"
#include "support/TestSupport.h"

namespace arkwell {
namespace {

TAPKHeader Placeholder(TFormatGeneration generation) {
  return PlaceholderHeader(WriterRules(generation));
}

TAPKHeader FinalHeader(TFormatGeneration generation, std::uint32_t dirOffset,
                       std::uint32_t dirSize) {
  TAPKHeader header = Placeholder(generation);
  header.DirOffset = dirOffset;
  header.DirSize = dirSize;
  return header;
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
  EXPECT_THROW(sink.RewriteStart(two), EInOutError);
  EXPECT_EQ(memory, TBuffer{1});
}

}  // namespace
}  // namespace arkwell
