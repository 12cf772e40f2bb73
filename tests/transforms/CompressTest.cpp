#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "support/TestData.h"
#include "transforms/Compress.h"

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

// Larger than the first output area (n + n/10 + 12, rounded up to 256), so the
// area has to grow while the stream is finished.
TEST(CompressBuffer, IncompressibleInputLargerThanTheFirstOutputArea) {
  const TBuffer original = NoiseBytes(100000, 2);
  TBuffer buffer = original;
  EXPECT_TRUE(CompressBuffer(buffer, true));
  EXPECT_EQ(Inflate(buffer, original.size()), original);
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
