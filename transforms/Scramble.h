// The scrambler: every byte XORed with the low byte of a 32-bit generator's
// successive states. Applying it twice with the same seed and pre-step gives
// the input back.
#pragma once

#include <cstdint>
#include <span>

#include "transforms/Buffer.h"

namespace arkwell {

// The generator's multiplier, the same in every generation and every program
// that reads or writes these archives.
inline constexpr std::uint32_t kScramblerMultiplier = 18000;  // 0x4650

// One generator step: lo * M + hi, where hi is the state shifted right by 16
// with its sign propagated (the state read as a signed 32-bit value).
constexpr std::uint32_t GeneratorStep(std::uint32_t state) {
  std::uint32_t lo = state & 0xFFFFu;
  std::uint32_t hi = static_cast<std::uint32_t>(static_cast<std::int32_t>(state) >> 16);
  return lo * kScramblerMultiplier + hi;
}

// The generator is multiply-with-carry in base 2^16: for a state S = hi * 2^16
// + lo in [1, m - 1], m = 18000 * 2^16 - 1, one step gives exactly 18000 * S
// mod m (2^16 * step(S) = 18000 * 2^16 * lo + 2^16 * hi, which is lo + 2^16 *
// hi = S mod m). 0 and m are fixed points, and every other state (a high half
// of 18000 or more, bit 31 set) steps into [0, m] within two steps: checked
// over all 2^32 states by iterating GeneratorStep, and in ScrambleTest near
// every border.
inline constexpr std::uint64_t kGeneratorModulus = std::uint64_t{kScramblerMultiplier} * 65536 - 1;

// The state steps generator steps after state, in O(log steps).
constexpr std::uint32_t GeneratorAdvance(std::uint32_t state, std::uint64_t steps) {
  for (; steps > 0 && state > kGeneratorModulus; --steps) state = GeneratorStep(state);
  if (steps == 0 || state == 0 || state == kGeneratorModulus) return state;
  std::uint64_t factor = 1;
  for (std::uint64_t power = kScramblerMultiplier; steps > 0; steps >>= 1) {
    if ((steps & 1) != 0) factor = factor * power % kGeneratorModulus;
    power = power * power % kGeneratorModulus;
  }
  return static_cast<std::uint32_t>(state * factor % kGeneratorModulus);
}

// A keystream that can be applied to consecutive pieces of one buffer.
class TScrambler {
 public:
  // preStep: advance the generator once before the first keystream byte.
  TScrambler(std::uint32_t seed, bool preStep) : State_(preStep ? GeneratorStep(seed) : seed) {}

  // XORs the next data.size() keystream bytes into data.
  void Apply(std::span<std::uint8_t> data) {
    std::uint32_t state = State_;
    for (std::uint8_t& byte : data) {
      state = GeneratorStep(state);
      byte ^= static_cast<std::uint8_t>(state);
    }
    State_ = state;
  }

  // Passes over the next count keystream bytes, as Apply on count bytes
  // would, in O(log count).
  void Skip(std::uint64_t count) { State_ = GeneratorAdvance(State_, count); }

 private:
  std::uint32_t State_;
};

// Scrambles (or unscrambles) the whole buffer in place; its length stays.
inline void ScrambleBuffer(TBuffer& buffer, std::uint32_t seed, bool preStep) {
  TScrambler(seed, preStep).Apply(buffer);
}

}  // namespace arkwell
