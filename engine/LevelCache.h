// The directory levels below the target that members go into. The levels of
// the last member's directory stay open, so that members in the order the
// archivers walk a tree open each directory once; at most kKeptLevels of them
// stay open, the deepest ones, whatever the depth.
//
// Threading: one thread at a time (the one preparing members).
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/Limits.h"
#include "platform/TargetDirectory.h"

namespace arkwell {

struct TOpenedLevels {
  platform::TLevelStatus Status = platform::TLevelStatus::Opened;
  platform::TLevel Level;       // the last level, when Opened
  std::size_t FailedLevel = 0;  // index into levels, when Blocked or Reserved
};

class TLevelCache {
 public:
  explicit TLevelCache(const platform::TTargetDirectory& target) : Target_(target) {}

  // Opens levels (checked names; none is the target itself) one below the
  // other, never following a link, making those that are missing; an empty
  // span gives the target. beforeMaking(i) runs before levels[i] is made and
  // may wait, which it says: the level is then looked for again. Raises
  // EInOutError.
  TOpenedLevels Open(std::span<const std::string> levels,
                     const std::function<bool(std::size_t)>& beforeMaking);

 private:
  platform::TLevelResult OpenOrMake(const platform::TLevel& parent, std::size_t index,
                                    std::span<const std::string> levels,
                                    const std::function<bool(std::size_t)>& beforeMaking);

  const platform::TTargetDirectory& Target_;
  std::vector<std::string> Names_;        // the path opened last
  std::vector<platform::TLevel> Levels_;  // its levels; empty where closed to keep the bound
};

}  // namespace arkwell
