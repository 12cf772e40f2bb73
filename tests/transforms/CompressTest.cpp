#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>

#include "support/TestData.h"
#include "transforms/BlockCompress.h"
#include "transforms/Compress.h"
#include "transforms/GrowingBlock.h"

namespace arkwell {
namespace {

using test::Bytes;
using test::NoiseBytes;

// Feeds the whole stream at once; empty when the inflater refuses it.
std::optional<TBuffer> Inflate(const TBuffer& stream, std::uint64_t limit) {
  TInflater inflater(limit);
  TBuffer out;
  auto sink = [&](std::span<const std::uint8_t> piece) {
    out.insert(out.end(), piece.begin(), piece.end());
  };
  if (!inflater.Feed(stream, sink) || !inflater.Ended()) return std::nullopt;
  return out;
}

// The zlib stream of no input, byte by byte (RFC 1950 / RFC 1951).
const TBuffer kEmptyStream = {
    0x78, 0xDA,              // CMF/FLG: deflate, 32K window, level class 3 (max)
    0x03, 0x00,              // final fixed-Huffman block holding only end-of-block
    0x00, 0x00, 0x00, 0x01,  // Adler-32 of nothing: 1, big-endian
};

TEST(CompressBuffer, EmptyInputUnforcedStaysEmpty) {
  TBuffer buffer;
  EXPECT_FALSE(CompressBuffer(buffer, false));
  EXPECT_TRUE(buffer.empty());
}

TEST(CompressBuffer, EmptyInputForcedIsTheEightByteStream) {
  TBuffer buffer;
  EXPECT_TRUE(CompressBuffer(buffer, true));
  EXPECT_EQ(buffer, kEmptyStream);
}

TEST(CompressBuffer, CompressibleDataIsReplacedByItsStream) {
  const TBuffer original = Bytes(std::string(1000, 'x') + "tail");
  TBuffer buffer = original;
  ASSERT_TRUE(CompressBuffer(buffer, false));
  ASSERT_GE(buffer.size(), 2u);
  EXPECT_LT(buffer.size(), original.size());
  EXPECT_EQ(buffer[0], 0x78);  // CMF: deflate, 32K window
  EXPECT_EQ(buffer[1], 0xDA);  // FLG: level class 3
  EXPECT_EQ(Inflate(buffer, original.size()), original);
}

TEST(CompressBuffer, IncompressibleDataIsLeftUntouched) {
  const TBuffer original = NoiseBytes(300, 1);
  TBuffer buffer = original;
  EXPECT_FALSE(CompressBuffer(buffer, false));
  EXPECT_EQ(buffer, original);
}

// Runs of 'a' keep-or-replace around the point where the stream is exactly as
// long as the input. Found by compressing runs of 1 to 40 bytes with zlib
// 1.2.13 at these settings: runs of 5 to 36 bytes all give an 11-byte stream
// (2 header bytes, 5 deflate bytes, 4 Adler-32 bytes).
TEST(CompressBuffer, KeepsOnlyAStrictlyShorterStream) {
  struct TCase {
    std::size_t RunLength;
    bool Replaced;
  };
  const TCase cases[] = {
      {10, false},  // stream 11 > 10
      {11, false},  // stream 11 == 11: not taken
      {12, true},   // stream 11 < 12
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.RunLength);
    const TBuffer original(c.RunLength, 'a');
    TBuffer forced = original;
    ASSERT_TRUE(CompressBuffer(forced, true));
    ASSERT_EQ(forced.size(), 11u) << "this zlib builds another stream; pick a new input";

    TBuffer buffer = original;
    EXPECT_EQ(CompressBuffer(buffer, false), c.Replaced);
    EXPECT_EQ(buffer, c.Replaced ? forced : original);
  }
}

TEST(CompressBuffer, ForcedReplacesEvenWhenLonger) {
  const TBuffer original = NoiseBytes(300, 1);
  TBuffer buffer = original;
  EXPECT_TRUE(CompressBuffer(buffer, true));
  EXPECT_GT(buffer.size(), original.size());
  EXPECT_EQ(Inflate(buffer, original.size()), original);
}

// Incompressible input of many deflate blocks: the stream, stored blocks with
// their headers, is longer than the input, and still inflates back.
TEST(CompressBuffer, IncompressibleInputLargerThanTheFirstOutputArea) {
  const TBuffer original = NoiseBytes(100000, 2);
  TBuffer buffer = original;
  EXPECT_TRUE(CompressBuffer(buffer, true));
  EXPECT_EQ(Inflate(buffer, original.size()), original);
}

// What a new zlib stream makes of input: deflateInit2, the dictionary, one
// deflate call, deflateEnd. Raw deflate unless wrapped (the zlib header and
// Adler-32 trailer, as compress2 would).
TBuffer NewStreamBytes(const TBuffer& dictionary, const TBuffer& input, bool last, bool wrapped) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, wrapped ? 15 : -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  if (!dictionary.empty()) {
    EXPECT_EQ(
        deflateSetDictionary(&stream, dictionary.data(), static_cast<uInt>(dictionary.size())),
        Z_OK);
  }
  TBuffer output(deflateBound(&stream, static_cast<uLong>(input.size())) + 64);
  stream.next_in = const_cast<Bytef*>(input.data());
  stream.avail_in = static_cast<uInt>(input.size());
  stream.next_out = output.data();
  stream.avail_out = static_cast<uInt>(output.size());
  EXPECT_EQ(deflate(&stream, last ? Z_FINISH : Z_FULL_FLUSH), last ? Z_STREAM_END : Z_OK);
  output.resize(output.size() - stream.avail_out);
  deflateEnd(&stream);
  return output;
}

// One thread's deflate stream is reset for every input, never made anew: each
// input in turn, after inputs of other sizes, dictionaries and endings have
// left their window, hash chains and pending bits behind, must give the bytes
// of a new stream. The shorter text ends where the longer one went on, so
// that the window past its end holds a plausible continuation.
TEST(CompressBuffer, AReusedStreamGivesTheBytesOfANewOne) {
  const std::string text = [] {
    std::string words;
    for (unsigned i = 0; words.size() < 300000; ++i)
      words += "word " + std::to_string(i % 977) + " ";
    return words;
  }();
  const TBuffer longText = Bytes(text);
  const TBuffer shortText = Bytes(text.substr(0, 40000));
  const TBuffer dictionary = Bytes(text.substr(1000, 32768));
  struct TRow {
    const char* Name;
    TBuffer Dictionary;
    TBuffer Input;
    bool Last;
  };
  const TRow rows[] = {
      {"long text, primed, full flush", dictionary, longText, false},
      {"short text", {}, shortText, true},
      {"noise, primed", dictionary, NoiseBytes(70000, 3), true},
      {"nothing", {}, {}, true},
      {"short text, primed, full flush", dictionary, shortText, false},
      {"long text", {}, longText, true},
      {"short text again", {}, shortText, true},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    const TDeflatedBlock block = DeflateBlock(row.Dictionary, row.Input, row.Last);
    EXPECT_TRUE(block.Deflate == NewStreamBytes(row.Dictionary, row.Input, row.Last, false));
    if (row.Dictionary.empty() && row.Last) {
      TBuffer buffer = row.Input;
      ASSERT_TRUE(CompressBuffer(buffer, true));
      EXPECT_TRUE(buffer == NewStreamBytes({}, row.Input, true, true));
    }
  }
}

// A block deflated as its bytes arrive gives the bytes of the block deflated
// in one go, however it is cut: directory-like records (long hash chains,
// where lazy matching looks ahead of the bytes handed over), text and noise,
// with and without a dictionary, as a middle block and as the last.
TEST(GrowingBlock, PiecesGiveTheBytesOfTheBlockInOneGo) {
  std::mt19937 random(11);
  TBuffer records;
  for (unsigned i = 0; records.size() < 72000; ++i) {
    const std::string name = "d" + std::to_string(i / 100) + "\\f" + std::to_string(i) + ".txt";
    records.insert(records.end(), name.begin(), name.end());
    for (int k = 0; k < 22; ++k)
      records.push_back(k % 5 == 0 ? static_cast<std::uint8_t>(random()) : 0);
  }
  TBuffer text;
  for (unsigned i = 0; text.size() < 100000; ++i) {
    const std::string line = "line " + std::to_string(i * 7919 % 1000) + " of some text\n";
    text.insert(text.end(), line.begin(), line.end());
  }
  const TBuffer inputs[] = {records, text, NoiseBytes(50000, 4)};
  for (const TBuffer& whole : inputs) {
    const std::span<const std::uint8_t> all(whole);
    const std::span<const std::uint8_t> dictionary = all.first(32768);
    const std::span<const std::uint8_t> block = all.subspan(32768);
    for (const bool primed : {false, true}) {
      for (const bool last : {false, true}) {
        const std::span<const std::uint8_t> before =
            primed ? dictionary : std::span<const std::uint8_t>();
        const TDeflatedBlock expected = DeflateBlock(before, block, last);
        for (const std::size_t most : {block.size(), std::size_t{40000}, std::size_t{700}}) {
          SCOPED_TRACE("input of " + std::to_string(whole.size()) + " bytes, primed " +
                       std::to_string(primed) + ", last " + std::to_string(last) +
                       ", pieces of at most " + std::to_string(most));
          TGrowingBlock growing(before);
          for (std::size_t at = 0; at < block.size();) {
            const std::size_t length = std::min(block.size() - at, 1 + random() % most);
            growing.Append(block.subspan(at, length));
            at += length;
          }
          const TDeflatedBlock got = growing.Finish(last);
          EXPECT_TRUE(got.Deflate == expected.Deflate);
          EXPECT_EQ(got.Adler, expected.Adler);
          EXPECT_EQ(got.InputLength, expected.InputLength);
        }
      }
    }
  }
}

class InflaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Stream_ = Original_;
    ASSERT_TRUE(CompressBuffer(Stream_, true));
  }

  const TBuffer Original_ = Bytes(std::string(500, 'q') + "end");
  TBuffer Stream_;
};

TEST_F(InflaterTest, LimitEqualToTheOutputIsEnough) {
  EXPECT_EQ(Inflate(Stream_, Original_.size()), Original_);
}

TEST_F(InflaterTest, StreamProducingMoreThanTheLimitFails) {
  EXPECT_EQ(Inflate(Stream_, Original_.size() - 1), std::nullopt);
  EXPECT_EQ(Inflate(Stream_, 0), std::nullopt);
}

TEST_F(InflaterTest, BytesAfterTheStreamEndFail) {
  TBuffer withTail = Stream_;
  withTail.push_back(0x00);
  EXPECT_EQ(Inflate(withTail, Original_.size()), std::nullopt);
}

TEST_F(InflaterTest, FeedAfterTheEndFails) {
  TInflater inflater(Original_.size());
  auto ignore = [](std::span<const std::uint8_t>) {};
  ASSERT_TRUE(inflater.Feed(Stream_, ignore));
  ASSERT_TRUE(inflater.Ended());
  const std::uint8_t tail[] = {0x00};
  EXPECT_FALSE(inflater.Feed(tail, ignore));
}

TEST_F(InflaterTest, WrongAdlerTrailerFails) {
  TBuffer damaged = Stream_;
  damaged.back() ^= 0x01;
  EXPECT_EQ(Inflate(damaged, Original_.size()), std::nullopt);
}

TEST_F(InflaterTest, TruncatedStreamDoesNotEnd) {
  TBuffer cut(Stream_.begin(), Stream_.end() - 1);
  TInflater inflater(Original_.size());
  EXPECT_TRUE(inflater.Feed(cut, [](std::span<const std::uint8_t>) {}));
  EXPECT_FALSE(inflater.Ended());
}

TEST_F(InflaterTest, OneBytePiecesGiveTheSameOutput) {
  TInflater inflater(Original_.size());
  TBuffer out;
  auto sink = [&](std::span<const std::uint8_t> piece) {
    out.insert(out.end(), piece.begin(), piece.end());
  };
  for (std::uint8_t byte : Stream_) ASSERT_TRUE(inflater.Feed(std::span(&byte, 1), sink));
  EXPECT_TRUE(inflater.Ended());
  EXPECT_EQ(inflater.Produced(), Original_.size());
  EXPECT_EQ(out, Original_);
}

TEST_F(InflaterTest, GarbageIsRefused) {
  const TBuffer garbage = {0x12, 0x34, 0x56, 0x78};
  EXPECT_EQ(Inflate(garbage, 100), std::nullopt);
}

}  // namespace
}  // namespace arkwell
