// Which stored names this host can show as a path: the levels that
// ArkwellUnpack refuses on Linux are refused here too, so that the mounted
// tree holds what an extraction would hold.
#pragma once

#include <string_view>
#include <vector>

namespace arkwell::mount {

// The levels of a stored name (joined by '\'), as views into name; empty
// when any level is refused: an empty level (a leading, doubled or trailing
// backslash), "." or "..", a '/' inside a level, a level longer than the
// host's 255 bytes, or one beginning ".arkwell-partial-" in any letter case
// (ArkwellUnpack's temporaries).
std::vector<std::string_view> HostLevels(std::string_view name);

}  // namespace arkwell::mount
