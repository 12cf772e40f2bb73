#include "transforms/SCRC.h"

#include <zlib.h>

namespace arkwell {

void TCRC::Update(std::span<const std::uint8_t> data) {
  // zlib keeps its CRC complemented between calls; the register is not.
  Register_ = ~static_cast<std::uint32_t>(crc32_z(~Register_, data.data(), data.size()));
}

}  // namespace arkwell
