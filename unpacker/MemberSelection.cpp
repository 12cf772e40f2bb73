#include "unpacker/MemberSelection.h"

#include <string_view>
#include <utility>

#include "platform/HostNames.h"

namespace arkwell {

namespace {

// A pattern's levels are split at the stored names' separator and at '/'.
bool IsSeparator(char c) {
  return c == kStoredNameSeparator || c == '/';
}

// One level against one level of a pattern. Backtracks only to the latest
// '*', so the work stays within the product of the two lengths.
bool LevelMatches(std::string_view pattern, std::string_view level) {
  constexpr std::size_t kNone = std::string_view::npos;
  std::size_t p = 0;
  std::size_t l = 0;
  std::size_t star = kNone;  // the latest '*' met, and where its run would end
  std::size_t starEnd = 0;
  while (l < level.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      starEnd = l;
    } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == level[l])) {
      ++p;
      ++l;
    } else if (star != kNone) {
      p = star + 1;
      l = ++starEnd;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

class TMemberPattern {
 public:
  explicit TMemberPattern(std::string pattern) {
    platform::FoldNameCase(pattern);
    BelowOnly_ = !pattern.empty() && IsSeparator(pattern.back());
    if (BelowOnly_) pattern.pop_back();
    std::size_t start = 0;
    for (std::size_t i = 0; i <= pattern.size(); ++i) {
      if (i == pattern.size() || IsSeparator(pattern[i])) {
        Levels_.push_back(pattern.substr(start, i - start));
        start = i + 1;
      }
    }
  }

  // foldedName: a stored name after platform::FoldNameCase.
  bool Selects(std::string_view foldedName) const {
    std::size_t start = 0;  // of the name's next level; past its end once none is left
    for (const std::string& level : Levels_) {
      if (start > foldedName.size()) return false;
      std::size_t end = foldedName.find(kStoredNameSeparator, start);
      if (end == std::string_view::npos) end = foldedName.size();
      if (!LevelMatches(level, foldedName.substr(start, end - start))) return false;
      start = end + 1;
    }
    const bool levelsBelow = start <= foldedName.size();
    return levelsBelow || !BelowOnly_;
  }

 private:
  std::vector<std::string> Levels_;
  bool BelowOnly_ = false;
};

}  // namespace

std::vector<std::string> KeepSelectedMembers(const std::vector<std::string>& patterns,
                                             TAPKEntries& entries) {
  std::vector<TMemberPattern> compiled;
  for (const std::string& pattern : patterns) compiled.emplace_back(pattern);
  std::vector<bool> used(patterns.size(), false);
  TAPKEntries kept;
  for (TAPKEntry& entry : entries) {
    std::string folded = entry.Name;
    platform::FoldNameCase(folded);
    bool selected = false;
    for (std::size_t i = 0; i < compiled.size(); ++i) {
      if (compiled[i].Selects(folded)) used[i] = selected = true;
    }
    if (selected) kept.push_back(std::move(entry));
  }
  entries = std::move(kept);
  std::vector<std::string> unused;
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    if (!used[i]) unused.push_back(patterns[i]);
  }
  return unused;
}

}  // namespace arkwell
