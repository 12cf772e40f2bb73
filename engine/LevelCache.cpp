/*
 * Walks a member's directory path down from the target root, reusing the handles left by the path
 * opened last. Open keeps the common prefix, drops the rest and hands each remaining level to
 * OpenOrMake, which makes one only after a look finds it missing. Names_ and Levels_ stay equally
 * long: a closed level keeps its name.
 */
#include "engine/LevelCache.h"

#include <algorithm>

namespace arkwell {

using platform::TLevelStatus;

platform::TLevelResult TLevelCache::OpenOrMake(
    const platform::TLevel& parent, std::size_t index, std::span<const std::string> levels,
    const std::function<bool(std::size_t)>& beforeMaking) {
  platform::TLevelResult opened = Target_.OpenLevel(parent, levels[index]);
  if (opened.Status != TLevelStatus::Missing) return opened;
  // A wait may have let an earlier member take this name, so the first look no longer counts.
  if (beforeMaking(index)) {
    opened = Target_.OpenLevel(parent, levels[index]);
    if (opened.Status != TLevelStatus::Missing) return opened;
  }
  return Target_.MakeLevel(parent, levels[index]);
}

TOpenedLevels TLevelCache::Open(std::span<const std::string> levels,
                                const std::function<bool(std::size_t)>& beforeMaking) {
  if (levels.empty()) return TOpenedLevels{TLevelStatus::Opened, Target_.Root(), 0};
  std::size_t common = 0;
  while (common < Names_.size() && common < levels.size() && Names_[common] == levels[common]) {
    ++common;
  }
  // After a/b/c, a request for a/b/d keeps a and b, and only d is opened.
  Names_.resize(common);
  Levels_.resize(common);
  // The deepest level still open on the common path is where to start.
  std::size_t index = common;
  while (index > 0 && !Levels_[index - 1]) --index;
  platform::TLevel parent = index == 0 ? Target_.Root() : Levels_[index - 1];
  for (; index < levels.size(); ++index) {
    platform::TLevelResult opened = OpenOrMake(parent, index, levels, beforeMaking);
    if (opened.Status != TLevelStatus::Opened) {
      // Reopening a closed level can fail inside the common path; names from there on must go too.
      Names_.resize(std::min(Names_.size(), index));
      Levels_.resize(Names_.size());
      return TOpenedLevels{opened.Status, nullptr, index};
    }
    if (index < Names_.size()) {
      Levels_[index] = opened.Level;
    } else {
      Names_.push_back(levels[index]);
      Levels_.push_back(opened.Level);
    }
    parent = std::move(opened.Level);
    // With 32 kept, opening index 32 closes index 0.
    if (index >= kKeptLevels) Levels_[index - kKeptLevels].reset();
  }
  return TOpenedLevels{TLevelStatus::Opened, parent, 0};
}

}  // namespace arkwell
