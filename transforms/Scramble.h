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

 private:
  std::uint32_t State_;
};

// Scrambles (or unscrambles) the whole buffer in place; its length stays.
inline void ScrambleBuffer(TBuffer& buffer, std::uint32_t seed, bool preStep) {
  TScrambler(seed, preStep).Apply(buffer);
}

}  // namespace arkwell
