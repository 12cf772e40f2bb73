#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "format/Limits.h"

namespace arkwell {
namespace {

constexpr std::uint64_t k4G = std::uint64_t{1} << 32;

// The last recordable position is 2^32 - 1: a region may end there but not at 2^32.
TEST(EndsBelowPositionLimit, AroundFourGiB) {
  struct TCase {
    std::uint64_t Begin, Length;
    bool Below;
  };
  const TCase cases[] = {
      {0, 0, true},
      {12, 0, true},
      {12, k4G - 13, true},   // ends at 2^32 - 1
      {12, k4G - 12, false},  // ends at 2^32
      {k4G - 1, 0, true},
      {k4G - 1, 1, false},
      {k4G, 0, false},  // begins past the last position
      {0, k4G, false},
      {1, std::numeric_limits<std::uint64_t>::max(), false},  // no wrap-around
      {std::numeric_limits<std::uint64_t>::max(), 1, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.Begin << " + " << c.Length);
    EXPECT_EQ(EndsBelowPositionLimit(c.Begin, c.Length), c.Below);
  }
}

}  // namespace
}  // namespace arkwell
