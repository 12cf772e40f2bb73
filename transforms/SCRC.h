// CRC-32 accumulator (reflected polynomial 0xEDB88320, the CRC-32 of zlib).
#pragma once

#include <cstdint>
#include <span>

namespace arkwell {

class TCRC {
 public:
  // Starts a new checksum; a new accumulator has started one already.
  void Reset() { Register_ = kInitial; }
  // Folds the bytes into the register, first to last.
  void Update(std::span<const std::uint8_t> data);
  // The checksum of everything folded in since the start; the register is kept,
  // so Update may continue afterwards.
  std::uint32_t Final() const { return Register_ ^ 0xFFFFFFFFu; }

 private:
  static constexpr std::uint32_t kInitial = 0xFFFFFFFFu;
  std::uint32_t Register_ = kInitial;
};

}  // namespace arkwell
