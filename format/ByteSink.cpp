/*
 * Splits a write to memory into bytes that overwrite and bytes that append: with 5 left before the
 * end, 8 become 5 and 3.
 */
#include "format/ByteSink.h"

#include <algorithm>

namespace arkwell {

void TMemorySink::Write(std::span<const std::uint8_t> data) {
  const std::size_t over = std::min(data.size(), Bytes_.size() - Position_);
  std::copy_n(data.begin(), over, Bytes_.begin() + static_cast<std::ptrdiff_t>(Position_));
  Bytes_.insert(Bytes_.end(), data.begin() + static_cast<std::ptrdiff_t>(over), data.end());
  Position_ += data.size();
}

}  // namespace arkwell
