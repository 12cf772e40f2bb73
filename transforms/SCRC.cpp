#include "transforms/SCRC.h"

#include <zlib.h>

#include "transforms/CrcFolding.h"

namespace arkwell {

void TCRC::Update(std::span<const std::uint8_t> data) {
  if (data.size() >= kCrcFoldMinimum && CanFoldCrc32()) {
    const std::size_t folded = data.size() - data.size() % kCrcFoldUnit;
    Register_ = FoldCrc32(Register_, data.first(folded));
    data = data.subspan(folded);
  }
  // zlib keeps its CRC complemented between calls; the register is not.
  Register_ = ~static_cast<std::uint32_t>(crc32_z(~Register_, data.data(), data.size()));
}

}  // namespace arkwell
