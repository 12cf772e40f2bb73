#include "format/ByteSink.h"

#include <algorithm>

#include "platform/Errors.h"

namespace arkwell {

void TMemorySink::Append(std::span<const std::uint8_t> data) {
  Bytes_.insert(Bytes_.end(), data.begin(), data.end());
}

void TMemorySink::RewriteStart(std::span<const std::uint8_t> data) {
  if (data.size() > Bytes_.size()) {
    throw EInOutError("write", "memory", EInOutError::kShortTransferCode, "rewrite past the end");
  }
  std::copy(data.begin(), data.end(), Bytes_.begin());
}

}  // namespace arkwell
