/*
 * Serves reads from memory, refusing a range that passes the end.
 */
#include "format/ByteSource.h"

#include <algorithm>

#include "platform/Errors.h"

namespace arkwell {

void TMemorySource::ReadAt(std::uint64_t offset, std::span<std::uint8_t> data) {
  // Testing offset first keeps the subtraction from wrapping, and no sum is formed that could
  // overflow.
  if (offset > Bytes_.size() || data.size() > Bytes_.size() - offset) {
    throw EInOutError("read", "memory", EInOutError::kShortTransferCode, "read past the end");
  }
  std::copy_n(Bytes_.begin() + static_cast<std::ptrdiff_t>(offset), data.size(), data.begin());
}

}  // namespace arkwell
