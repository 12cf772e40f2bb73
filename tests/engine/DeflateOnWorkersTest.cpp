// The directory's stream built on workers, while its input still grows.
#include <gtest/gtest.h>

#include <random>

#include "engine/DeflateOnWorkers.h"
#include "engine/Scheduler.h"
#include "support/TestData.h"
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

// Replaces buffer by its zlib stream, deflated on a pool of workers threads
// (0: none, the calling thread alone).
void CompressForcedOnWorkers(TBuffer& buffer, unsigned workers) {
  TScheduler scheduler(workers);
  TDeflateOnWorkers deflater(&scheduler);
  deflater.Append(buffer);
  buffer = deflater.Finish();
}

// A block whose end is reached exactly by a piece must not be taken for the
// last one, and one followed by nothing must.
TEST(DeflateOnWorkers, PiecesEndingAtBlockBoundariesGiveTheWholeBuffersStream) {
  for (std::size_t n : {kBlock, kBlock + 1, 2 * kBlock}) {
    const TBuffer input = RecordLikeBytes(n);
    for (std::size_t piece : {std::size_t{1000}, kBlock}) {
      TScheduler scheduler(3);
      TDeflateOnWorkers deflater(&scheduler);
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
    TScheduler scheduler(4);
    TDeflateOnWorkers deflater(&scheduler);
    for (std::size_t at = 0; at < input.size();) {
      const std::size_t length = std::min(input.size() - at, 1 + random() % most);
      deflater.Append(std::span(input).subspan(at, length));
      at += length;
    }
    EXPECT_TRUE(deflater.Finish() == expected) << "pieces of at most " << most;
  }
}

TEST(DeflateOnWorkers, NothingAppendedGivesTheEmptyStream) {
  TScheduler scheduler(4);
  TDeflateOnWorkers deflater(&scheduler);
  TBuffer empty;
  ASSERT_TRUE(CompressBuffer(empty, true));
  EXPECT_EQ(deflater.Finish(), empty);
}

TEST(DeflateOnWorkers, AnyWorkerCountGivesTheSameStream) {
  const TBuffer input = test::TextBytes(3 * kBlock + 100, 21);
  TBuffer one = input;
  CompressForcedOnWorkers(one, 0);
  EXPECT_EQ(one, WholeOnOneThread(input));
  for (unsigned workers : {1u, 2u, 4u, 9u}) {
    TBuffer several = input;
    CompressForcedOnWorkers(several, workers);
    EXPECT_EQ(several, one) << workers << " workers";
  }
  EXPECT_EQ(test::ZlibInflate(one, input.size()), input);
}

TEST(DeflateOnWorkers, ForcedEvenWhenLongerAndLikeCompressBufferInOneBlock) {
  for (std::size_t n : {std::size_t{0}, std::size_t{100}}) {
    TBuffer noise = test::NoiseBytes(n, 2);
    TBuffer whole = noise;
    CompressForcedOnWorkers(noise, 4);
    CompressBuffer(whole, true);
    EXPECT_EQ(noise, whole) << n << " bytes";
    EXPECT_GT(noise.size(), n);
  }
}

}  // namespace
}  // namespace arkwell
