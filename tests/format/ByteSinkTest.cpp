// The sinks a writer writes to, and WriteHeader on them.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "format/ByteSink.h"
#include "format/FormatRules.h"
#include "format/Header.h"
#include "support/KnownImages.h"
#include "support/TestSupport.h"

namespace arkwell {
namespace {

TAPKHeader Placeholder(TFormatGeneration generation) {
  return PlaceholderHeader(WriterRules(generation));
}

// The writer's sequence on a sink: the placeholder, data after it, back to
// the start and the final header, which leaves the data in place.
void WritePlaceholderDataAndFinalHeader(TByteSink& sink) {
  const std::uint8_t data[] = {0x61, 0x62, 0x63};
  TAPKHeader header = Placeholder(TFormatGeneration::Three);
  WriteHeader(sink, header);
  sink.Write(data);
  header.DirOffset = 16;
  header.DirSize = 58;
  sink.SeekToStart();
  WriteHeader(sink, header);
}

TEST(ByteSink, TheFinalHeaderGoesOverThePlaceholderInAFileAsInMemory) {
  TBuffer expected = test::WorkedExampleHeaderImage(TFormatGeneration::Three);
  expected.insert(expected.end(), {0x61, 0x62, 0x63});  // the data, left in place

  test::TScratchDir dir;
  const std::string path = (dir / "out.apk").string();
  std::optional<platform::TFile> file = platform::TFile::Create(path);
  ASSERT_TRUE(file);
  TFileSink fileSink(*file);
  WritePlaceholderDataAndFinalHeader(fileSink);
  EXPECT_EQ(file->Position(), 13u);  // right after the header
  file->Close();
  EXPECT_EQ(test::ReadBytes(path), expected);

  TBuffer memory;
  TMemorySink memorySink(memory);
  WritePlaceholderDataAndFinalHeader(memorySink);
  EXPECT_EQ(memory, expected);
}

// A buffer is written as a file is: from its end, and after SeekToStart over
// its bytes and on past them.
TEST(ByteSink, MemoryIsWrittenAtItsPositionAndGrowsPastItsEnd) {
  TBuffer memory = {1, 2};
  TMemorySink sink(memory);
  const std::uint8_t three[] = {3, 4, 5};
  sink.Write(three);
  EXPECT_EQ(memory, (TBuffer{1, 2, 3, 4, 5}));
  sink.SeekToStart();
  const std::uint8_t one[] = {9};
  sink.Write(one);
  EXPECT_EQ(memory, (TBuffer{9, 2, 3, 4, 5}));
  sink.SeekToStart();
  const std::uint8_t six[] = {6, 6, 6, 6, 6, 6};
  sink.Write(six);
  EXPECT_EQ(memory, (TBuffer{6, 6, 6, 6, 6, 6}));
}

// Records every write, so that a header can be seen to go in one.
class TRecordingSink final : public TByteSink {
 public:
  void Write(std::span<const std::uint8_t> data) override {
    Writes.emplace_back(data.begin(), data.end());
  }
  void SeekToStart() override {}

  std::vector<TBuffer> Writes;
};

TEST(WriteHeader, WritesTheWholeImageInOneWrite) {
  for (TFormatGeneration generation : {TFormatGeneration::Two, TFormatGeneration::Three}) {
    TRecordingSink sink;
    WriteHeader(sink, Placeholder(generation));
    ASSERT_EQ(sink.Writes.size(), 1u);
    EXPECT_EQ(sink.Writes[0], test::PlaceholderHeaderImage(generation));
  }
}

}  // namespace
}  // namespace arkwell
