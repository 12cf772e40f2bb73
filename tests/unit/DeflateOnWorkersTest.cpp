// The stream built while its input still grows.
#include <gtest/gtest.h>

#include <random>

#include "archiver/DeflateOnWorkers.h"
#include "transforms/BlockCompress.h"
#include "transforms/Compress.h"
#include "transforms/ForcedDeflater.h"

namespace arkwell {
namespace {

constexpr std::size_t kBlock = kDeflateBlockSize;

TBuffer RecordLikeBytes(std::size_t n) {
  std::mt19937 random(7);
  TBuffer bytes(n);
  for (std::size_t i = 0; i < n; ++i) {
    bytes[i] = i % 24 < 16 ? static_cast<std::uint8_t>('a' + i % 24) : random() % 4;
  }
  return bytes;
}

TBuffer WholeOnOneThread(const TBuffer& input) {
  TSerialDeflater deflater;
  deflater.Append(input);
  return deflater.Finish();
}

// A block whose end is reached exactly by a piece must not be taken for the
// last one, and one followed by nothing must.
TEST(DeflateOnWorkers, PiecesEndingAtBlockBoundariesGiveTheWholeBuffersStream) {
  for (std::size_t n : {kBlock, kBlock + 1, 2 * kBlock}) {
    const TBuffer input = RecordLikeBytes(n);
    for (std::size_t piece : {std::size_t{1000}, kBlock}) {
      TDeflateOnWorkers deflater(3);
      for (std::size_t at = 0; at < n; at += piece) {
        deflater.Append(std::span(input).subspan(at, std::min(piece, n - at)));
      }
      EXPECT_EQ(deflater.Size(), n);
      EXPECT_EQ(deflater.Finish(), WholeOnOneThread(input)) << n << " bytes in pieces of " << piece;
    }
  }
}

// Pieces of every size, many of them smaller than a feed, so that feeds run
// while pieces arrive and blocks end while a feed is under way.
TEST(DeflateOnWorkers, PiecesOfAnySizeGiveTheWholeBuffersStream) {
  std::mt19937 random(3);
  TBuffer input(4 * kBlock + 12345);
  for (std::size_t i = 0; i < input.size(); ++i) {
    input[i] = static_cast<std::uint8_t>("abcdefgh \n"[(i * 7 + random() % 3) % 10]);
  }
  const TBuffer expected = WholeOnOneThread(input);
  for (const std::size_t most : {std::size_t{100}, std::size_t{5000}, std::size_t{70000}}) {
    TDeflateOnWorkers deflater(4);
    for (std::size_t at = 0; at < input.size();) {
      const std::size_t length = std::min(input.size() - at, 1 + random() % most);
      deflater.Append(std::span(input).subspan(at, length));
      at += length;
    }
    EXPECT_TRUE(deflater.Finish() == expected) << "pieces of at most " << most;
  }
}

TEST(DeflateOnWorkers, NothingAppendedGivesTheEmptyStream) {
  TDeflateOnWorkers deflater(4);
  TBuffer empty;
  ASSERT_TRUE(CompressBuffer(empty, true));
  EXPECT_EQ(deflater.Finish(), empty);
}

}  // namespace
}  // namespace arkwell
