// The block stream made as the input comes, against the blocks of the whole
// input joined.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/TestData.h"
#include "transforms/BlockCompress.h"
#include "transforms/BlockStream.h"

namespace arkwell {
namespace {

constexpr std::size_t kBlock = kDeflateBlockSize;

// Fed in pieces of feed bytes, the stream must be that of the whole input.
TBuffer Streamed(const TBuffer& input, std::size_t feed) {
  TBuffer out;
  TBlockStream stream(input.size(), [&](std::span<const std::uint8_t> piece) {
    EXPECT_FALSE(piece.empty());
    out.insert(out.end(), piece.begin(), piece.end());
  });
  for (std::size_t at = 0; at < input.size(); at += feed) {
    stream.Feed(std::span(input).subspan(at, std::min(feed, input.size() - at)));
  }
  stream.End();
  EXPECT_EQ(stream.Length(), out.size());
  return out;
}

TEST(BlockStream, GivesTheJoinedBlocksOfTheWholeInput) {
  // Block edges and past them, text and noise, fed in pieces that fall
  // across the edges and in one piece.
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{1}, kBlock, kBlock + 1, 3 * kBlock, 4 * kBlock + 5}) {
    for (const bool noise : {false, true}) {
      const TBuffer input = noise ? test::NoiseBytes(size, 7) : test::TextBytes(size, 7);
      const TBuffer whole = FinishBlockStream(input, {});
      for (const std::size_t feed : {std::size_t{70001}, std::max<std::size_t>(size, 1)}) {
        SCOPED_TRACE(std::to_string(size) + (noise ? " noise" : " text") + ", fed " +
                     std::to_string(feed));
        EXPECT_TRUE(Streamed(input, feed) == whole);
      }
    }
  }
}

TEST(BlockStream, RefusesMoreOrLessThanItsLength) {
  TBlockStream stream(3, [](std::span<const std::uint8_t>) {});
  const TBuffer four(4, 'x');
  EXPECT_THROW(stream.Feed(four), std::logic_error);
  stream.Feed(std::span(four).first(2));
  EXPECT_THROW(stream.End(), std::logic_error);
}

}  // namespace
}  // namespace arkwell
