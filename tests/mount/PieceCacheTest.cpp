// The cache of decoded pieces: its bound in bytes, least recently used out
// first, a piece larger than the bound and a bound of 0 holding nothing.
#include "mount/PieceCache.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace arkwell::mount {
namespace {

TPiece PieceOf(std::size_t size, std::uint8_t fill) {
  return std::make_shared<const std::vector<std::uint8_t>>(size, fill);
}

TEST(PieceCache, KeepsWithinItsBoundLettingTheLeastRecentlyUsedGo) {
  TPieceCache cache(3000);
  cache.Keep(1, 0, PieceOf(1000, 'a'));
  cache.Keep(1, 1, PieceOf(1000, 'b'));
  cache.Keep(2, 0, PieceOf(1000, 'c'));
  ASSERT_NE(cache.Find(1, 0), nullptr);  // now the most recently used
  cache.Keep(2, 1, PieceOf(1000, 'd'));  // 4000 bytes: (1, 1) goes
  EXPECT_EQ(cache.Find(1, 1), nullptr);
  ASSERT_NE(cache.Find(1, 0), nullptr);
  EXPECT_EQ(cache.Find(1, 0)->front(), 'a');
  EXPECT_NE(cache.Find(2, 0), nullptr);
  EXPECT_NE(cache.Find(2, 1), nullptr);
  // One piece of the whole bound lets all the others go.
  cache.Keep(3, 0, PieceOf(3000, 'e'));
  EXPECT_EQ(cache.Find(1, 0), nullptr);
  EXPECT_EQ(cache.Find(2, 0), nullptr);
  EXPECT_EQ(cache.Find(2, 1), nullptr);
  EXPECT_NE(cache.Find(3, 0), nullptr);
}

TEST(PieceCache, APieceKeptTwiceCountsOnce) {
  TPieceCache cache(2000);
  cache.Keep(1, 0, PieceOf(1000, 'a'));
  cache.Keep(1, 0, PieceOf(1000, 'z'));  // another thread decoded it too
  cache.Keep(1, 1, PieceOf(1000, 'b'));
  EXPECT_EQ(cache.Find(1, 0)->front(), 'a');
  EXPECT_NE(cache.Find(1, 1), nullptr);
}

TEST(PieceCache, HoldsNothingLargerThanItsBoundNorAnythingWithABoundOfZero) {
  TPieceCache small(999);
  small.Keep(1, 0, PieceOf(1000, 'a'));
  EXPECT_EQ(small.Find(1, 0), nullptr);
  TPieceCache none(0);
  none.Keep(1, 0, PieceOf(0, 'a'));
  none.Keep(1, 1, PieceOf(1, 'b'));
  EXPECT_EQ(none.Find(1, 0), nullptr);
  EXPECT_EQ(none.Find(1, 1), nullptr);
}

TEST(PieceCache, APieceLetGoStaysWholeForWhoeverStillReadsIt) {
  TPieceCache cache(1000);
  cache.Keep(1, 0, PieceOf(1000, 'a'));
  const TPiece held = cache.Find(1, 0);
  cache.Keep(1, 1, PieceOf(1000, 'b'));
  EXPECT_EQ(cache.Find(1, 0), nullptr);
  EXPECT_EQ(*held, std::vector<std::uint8_t>(1000, 'a'));
}

}  // namespace
}  // namespace arkwell::mount
