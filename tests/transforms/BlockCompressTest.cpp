// Deflate in blocks joined into one zlib stream.
#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

#include "support/TestData.h"
#include "transforms/BlockCompress.h"
#include "transforms/Compress.h"

namespace arkwell {
namespace {

using test::NoiseBytes;
using test::TextBytes;
using test::ZlibInflate;

constexpr std::size_t kBlock = kDeflateBlockSize;

TBuffer JoinedStream(const TBuffer& input) {
  std::vector<TDeflatedBlock> blocks;
  for (std::size_t i = 0; i < DeflateBlockCount(input.size()); ++i) {
    blocks.push_back(DeflateBlock(input, i));
  }
  const std::size_t length = JoinedStreamLength(blocks);
  TBuffer stream;
  JoinDeflatedBlocks(blocks, stream);
  EXPECT_EQ(stream.size(), length);
  return stream;
}

// The Adler-32 trailer: the last four bytes, big-endian (RFC 1950).
std::uint32_t TrailerOf(const TBuffer& stream) {
  std::uint32_t value = 0;
  for (std::size_t i = stream.size() - 4; i < stream.size(); ++i) value = value << 8 | stream[i];
  return value;
}

class BlockCompressAtSize : public ::testing::TestWithParam<std::size_t> {};

TEST_P(BlockCompressAtSize, JoinedStreamInflatesToTheInputWithItsAdler32) {
  const std::size_t n = GetParam();
  const TBuffer input = TextBytes(n, static_cast<unsigned>(n));
  const TBuffer stream = JoinedStream(input);

  ASSERT_GE(stream.size(), 6u);
  EXPECT_EQ(stream[0], 0x78);  // RFC 1950: deflate, 32 KiB window
  EXPECT_EQ(stream[1], 0xDA);  // level class 3 (maximum), no preset dictionary
  EXPECT_EQ(TrailerOf(stream), adler32_z(1, input.data(), input.size()));
  EXPECT_EQ(ZlibInflate(stream, n), input);

  // The archiver's own inflater agrees and sees exactly one stream end.
  TInflater inflater(n);
  std::size_t produced = 0;
  EXPECT_TRUE(inflater.Feed(
      stream, [&](std::span<const std::uint8_t> piece) { produced += piece.size(); }));
  EXPECT_TRUE(inflater.Ended());
  EXPECT_EQ(produced, n);
}

INSTANTIATE_TEST_SUITE_P(AroundTheBlockSize, BlockCompressAtSize,
                         ::testing::Values(0, 1, kBlock - 1, kBlock, kBlock + 1, 2 * kBlock,
                                           3 * kBlock + 17));

TEST(BlockCompress, OneBlockGivesTheBytesOfCompressBuffer) {
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{1000}, kBlock}) {
    TBuffer whole = TextBytes(n, 7);
    const TBuffer stream = JoinedStream(whole);
    CompressBuffer(whole, true);
    EXPECT_EQ(stream, whole) << n << " bytes";
  }
}

TEST(BlockCompress, LaterBlocksMatchIntoThePrevious32KiB) {
  // 20 KiB of noise repeated: after the first copy everything is a match,
  // but only if each block is primed with the bytes before it. Without the
  // dictionary every block would start with 20 KiB of literals.
  const TBuffer pattern = NoiseBytes(20 * 1024, 3);
  TBuffer input;
  while (input.size() < 4 * kBlock) input.insert(input.end(), pattern.begin(), pattern.end());
  const TBuffer stream = JoinedStream(input);
  EXPECT_LT(stream.size(), pattern.size() + 8 * 1024);
  EXPECT_EQ(ZlibInflate(stream, input.size()), input);
}

TEST(BlockCompress, JoinOverwritesTheInputInPlace) {
  TBuffer input = TextBytes(3 * kBlock + 5, 11);
  const TBuffer original = input;
  std::vector<TDeflatedBlock> blocks;
  for (std::size_t i = 0; i < DeflateBlockCount(input.size()); ++i) {
    blocks.push_back(DeflateBlock(input, i));
  }
  JoinDeflatedBlocks(blocks, input);
  EXPECT_EQ(input, JoinedStream(original));
  EXPECT_EQ(ZlibInflate(input, original.size()), original);
}

}  // namespace
}  // namespace arkwell
