// Cursor-style little-endian writer and reader over byte buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "format/Records.h"

namespace arkwell {

// Appends fields to a buffer it does not own.
class TByteWriter {
 public:
  explicit TByteWriter(TBuffer& out) : Out_(out) {}

  void Bytes(std::string_view bytes) { Out_.insert(Out_.end(), bytes.begin(), bytes.end()); }
  void U8(std::uint8_t value) { Out_.push_back(value); }
  void U32(std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
      Out_.push_back(static_cast<std::uint8_t>(value >> shift));
  }

 private:
  TBuffer& Out_;
};

// Reads fields from bytes it does not own. Every read is bounds-checked: a
// read past the end yields nothing and leaves the cursor where it was.
class TByteReader {
 public:
  explicit TByteReader(std::span<const std::uint8_t> bytes) : Bytes_(bytes) {}

  std::size_t Remaining() const { return Bytes_.size() - Position_; }
  std::size_t Position() const { return Position_; }

  std::optional<std::uint8_t> U8() {
    if (Remaining() < 1) return std::nullopt;
    return Bytes_[Position_++];
  }
  std::optional<std::uint32_t> U32() {
    if (Remaining() < 4) return std::nullopt;
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= std::uint32_t{Bytes_[Position_ + i]} << (8 * i);
    Position_ += 4;
    return value;
  }
  // The bytes up to (not including) the next byte 0, and the 0 consumed.
  std::optional<std::string_view> ZeroTerminated() {
    for (std::size_t i = Position_; i < Bytes_.size(); ++i) {
      if (Bytes_[i] == 0) {
        std::string_view text(reinterpret_cast<const char*>(Bytes_.data() + Position_),
                              i - Position_);
        Position_ = i + 1;
        return text;
      }
    }
    return std::nullopt;
  }

 private:
  std::span<const std::uint8_t> Bytes_;
  std::size_t Position_ = 0;
};

}  // namespace arkwell
