#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "transforms/Scramble.h"

namespace arkwell {
namespace {

// The keystream itself: scrambling zeros leaves exactly the keystream bytes.
TBuffer Keystream(std::uint32_t seed, bool preStep, std::size_t count) {
  TBuffer bytes(count, 0);
  ScrambleBuffer(bytes, seed, preStep);
  return bytes;
}

TBuffer Sample() {
  TBuffer bytes(257);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return bytes;
}

// Hand-derived steps from seed 0x80000000 with M = 18000 = 0x4650, where
// step(S) = lo * M + hi, lo = S & 0xFFFF, hi = S >> 16 with the sign kept:
//   S1: lo 0x0000, hi 0xFFFF8000: 0          + 0xFFFF8000 = 0xFFFF8000 -> 00
//   S2: lo 0x8000, hi 0xFFFFFFFF: 0x23280000 + 0xFFFFFFFF = 0x2327FFFF -> FF
//   S3: lo 0xFFFF, hi 0x00002327: 0x464FB9B0 + 0x2327     = 0x464FDCD7 -> D7
//   S4: lo 0xDCD7, hi 0x0000464F: 0x3CA7CD30 + 0x464F     = 0x3CA8137F -> 7F
//   S5: lo 0x137F, hi 0x00003CA8: 0x055AD1B0 + 0x3CA8     = 0x055B0E58 -> 58
// (0x8000 * 0x4650 = 0x4650 << 15; 0xFFFF * 0x4650 = 0x46500000 - 0x4650.)
constexpr std::uint32_t kHighSeed = 0x80000000u;

TEST(GeneratorStep, KeepsTheSignOfTheHighHalf) {
  EXPECT_EQ(GeneratorStep(kHighSeed), 0xFFFF8000u);
  // A logical shift would give 0x23280000 + 0xFFFF = 0x2328FFFF.
  EXPECT_EQ(GeneratorStep(0xFFFF8000u), 0x2327FFFFu);
  EXPECT_EQ(GeneratorStep(0x2327FFFFu), 0x464FDCD7u);
}

TEST(GeneratorStep, ZeroIsAFixedPoint) {
  EXPECT_EQ(GeneratorStep(0), 0u);
}

// The keystreams of docs/format.md's table of known answers; the first
// states of seed 0x80000000 are derived by hand above. A logical shift would
// give 00 00 28 80 ... from the first state 0x00008000.
TEST(ScrambleBuffer, KeystreamsOfTheKnownAnswers) {
  struct TCase {
    std::uint32_t Seed;
    bool PreStep;
    TBuffer Keystream;
  };
  const TCase cases[] = {
      {0x00000001u, false, {0x50, 0x00, 0x4F, 0x49, 0x3E, 0x6D, 0x18, 0x0E}},
      {0x00000001u, true, {0x00, 0x4F, 0x49, 0x3E, 0x6D, 0x18, 0x0E, 0x7E}},
      {kHighSeed, false, {0x00, 0xFF, 0xD7, 0x7F, 0x58, 0xDB, 0x60, 0xC9}},
      {kHighSeed, true, {0xFF, 0xD7, 0x7F, 0x58, 0xDB, 0x60, 0xC9, 0x73}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.Seed << " pre-step " << c.PreStep);
    EXPECT_EQ(Keystream(c.Seed, c.PreStep, c.Keystream.size()), c.Keystream);
  }
}

TEST(ScrambleBuffer, SeedZeroChangesNothing) {
  for (bool preStep : {false, true}) {
    SCOPED_TRACE(preStep);
    EXPECT_EQ(Keystream(0, preStep, 64), TBuffer(64, 0));
  }
}

TEST(ScrambleBuffer, EmptyBufferStaysEmpty) {
  for (bool preStep : {false, true}) {
    TBuffer empty;
    ScrambleBuffer(empty, kHighSeed, preStep);
    EXPECT_TRUE(empty.empty());
  }
}

TEST(ScrambleBuffer, AppliedTwiceRestoresTheInput) {
  const TBuffer original = Sample();
  for (std::uint32_t seed : {0x00000001u, 0x12345678u, kHighSeed, 0xFFFFFFFFu}) {
    for (bool preStep : {false, true}) {
      SCOPED_TRACE(testing::Message() << std::hex << seed << " preStep " << preStep);
      TBuffer bytes = original;
      ScrambleBuffer(bytes, seed, preStep);
      EXPECT_NE(bytes, original);
      ScrambleBuffer(bytes, seed, preStep);
      EXPECT_EQ(bytes, original);
    }
  }
}

TEST(TScrambler, PiecesEqualOneCall) {
  const TBuffer original = Sample();
  for (bool preStep : {false, true}) {
    SCOPED_TRACE(preStep);
    TBuffer whole = original;
    ScrambleBuffer(whole, 0x12345678u, preStep);

    TBuffer pieces = original;
    TScrambler scrambler(0x12345678u, preStep);
    std::span<std::uint8_t> rest(pieces);
    for (std::size_t length : {0u, 1u, 2u, 100u}) {
      scrambler.Apply(rest.first(length));
      rest = rest.subspan(length);
    }
    scrambler.Apply(rest);
    EXPECT_EQ(pieces, whole);
  }
}

TEST(TScrambler, SkipPassesOverTheKeystream) {
  const TBuffer whole = Keystream(kHighSeed, true, 300);
  for (std::size_t skipped : {0u, 1u, 2u, 255u, 299u}) {
    SCOPED_TRACE(skipped);
    TScrambler scrambler(kHighSeed, true);
    scrambler.Skip(skipped);
    TBuffer rest(whole.size() - skipped, 0);
    scrambler.Apply(rest);
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), whole.begin() + skipped));
  }
}

std::uint32_t Stepped(std::uint32_t state, std::uint64_t steps) {
  for (; steps > 0; --steps) state = GeneratorStep(state);
  return state;
}

// The jump rests on the states of [1, m - 1] stepping as multiplication mod
// m and on every other state reaching [0, m] within two steps: every low half
// under the high halves where the domains meet (the modulus's own 17999 and
// 18000, the sign bit's 0x7FFF and 0x8000, the ends of the range).
TEST(GeneratorAdvance, EqualsTheStepsNearEveryBorder) {
  const std::uint32_t highs[] = {0x0000, 0x0001, 17999,  18000,  18001,
                                 0x7FFF, 0x8000, 0x8001, 0xFFFE, 0xFFFF};
  for (std::uint32_t high : highs) {
    SCOPED_TRACE(high);
    for (std::uint32_t low = 0; low <= 0xFFFF; ++low) {
      const std::uint32_t state = high << 16 | low;
      std::uint32_t stepped = state;
      for (std::uint64_t steps = 0; steps <= 4; ++steps) {
        ASSERT_EQ(GeneratorAdvance(state, steps), stepped) << std::hex << state << " " << steps;
        stepped = GeneratorStep(stepped);
      }
      if (low % 251 == 0) {
        ASSERT_EQ(GeneratorAdvance(state, 1000), Stepped(state, 1000)) << std::hex << state;
      }
    }
  }
}

TEST(GeneratorAdvance, EqualsTheStepsFromAnyState) {
  std::uint32_t state = 0x9E3779B9u;
  for (int i = 0; i < 4000; ++i) {
    state = state * 1664525u + 1013904223u;  // Numerical Recipes' LCG, to spread the states
    const std::uint64_t steps = i % 40 == 0 ? 100000u : static_cast<std::uint64_t>(i % 97) * 13;
    ASSERT_EQ(GeneratorAdvance(state, steps), Stepped(state, steps)) << std::hex << state;
  }
}

TEST(GeneratorAdvance, LongJumpsCompose) {
  for (std::uint32_t state : {0x00000001u, 0x4650FFFFu, kHighSeed, 0xFFFFFFFFu, 0x46500000u}) {
    SCOPED_TRACE(state);
    const std::uint64_t a = (std::uint64_t{1} << 40) + 12345, b = (std::uint64_t{1} << 33) + 7;
    EXPECT_EQ(GeneratorAdvance(GeneratorAdvance(state, a), b), GeneratorAdvance(state, a + b));
    EXPECT_EQ(GeneratorAdvance(GeneratorAdvance(state, a), 3),
              Stepped(GeneratorAdvance(state, a), 3));
  }
  // The fixed points: 0, and m = 0x464FFFFF (lo 0xFFFF, hi 17999).
  EXPECT_EQ(GeneratorAdvance(0, 1u << 30), 0u);
  EXPECT_EQ(GeneratorStep(0x464FFFFFu), 0x464FFFFFu);
  EXPECT_EQ(GeneratorAdvance(0x464FFFFFu, 1u << 30), 0x464FFFFFu);
}

}  // namespace
}  // namespace arkwell
