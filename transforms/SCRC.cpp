#include "transforms/SCRC.h"

#include <zlib.h>

namespace arkwell {

void TCRC::Update(std::span<const std::uint8_t> data) {
  // zlib answers a null buffer with its start value, which would undo what
  // came before; an empty span may well have one.
  if (data.empty()) return;
  // zlib keeps its CRC complemented between calls; the register is not.
  Register_ = ~static_cast<std::uint32_t>(crc32_z(~Register_, data.data(), data.size()));
}

}  // namespace arkwell
