// The byte buffer that the transforms work on in place, and that holds a
// member's bytes and the directory on their way into and out of an archive.
#pragma once

#include <cstdint>
#include <vector>

namespace arkwell {

using TBuffer = std::vector<std::uint8_t>;

}  // namespace arkwell
