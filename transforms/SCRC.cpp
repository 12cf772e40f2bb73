#include "transforms/SCRC.h"

#include <zlib.h>

#include "transforms/CrcFolding.h"

namespace arkwell {

void TCRC::Update(std::span<const std::uint8_t> data) {
  // zlib answers a null buffer with its start value, which would undo what
  // came before; an empty span may well have one.
  if (data.empty()) return;
  if (data.size() >= kCrcFoldMinimum && CanFoldCrc32()) {
    const std::size_t folded = data.size() - data.size() % kCrcFoldUnit;
    Register_ = FoldCrc32(Register_, data.first(folded));
    data = data.subspan(folded);
    if (data.empty()) return;
  }
  // zlib keeps its CRC complemented between calls; the register is not.
  Register_ = ~static_cast<std::uint32_t>(crc32_z(~Register_, data.data(), data.size()));
}

}  // namespace arkwell
