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

// "**" as a whole level: any number of levels, none included.
constexpr std::string_view kAnyLevels = "**";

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
    // A pattern that ends in "**" asks for what lies below the levels
    // before it, as one that ends with a separator does.
    while (!Levels_.empty() && Levels_.back() == kAnyLevels) {
      Levels_.pop_back();
      BelowOnly_ = true;
    }
  }

  // foldedName: a stored name after platform::FoldNameCase. The pattern's
  // levels run as a set of states over the name's levels, one level at a
  // time, so that the work grows with the name's length times the
  // pattern's, never more, however many "**" and "*" it holds.
  bool Selects(std::string_view foldedName) const {
    std::vector<bool> states(Levels_.size() + 1, false);  // pattern levels matched so far
    states[0] = true;
    Widen(states);
    std::size_t start = 0;  // of the name's next level
    for (;;) {
      std::size_t end = foldedName.find(kStoredNameSeparator, start);
      const bool last = end == std::string_view::npos;
      if (last) end = foldedName.size();
      // Every pattern level matched ahead of a name level: a directory of
      // the member matches, and with it everything below it.
      if (states.back()) return true;
      const std::string_view level = foldedName.substr(start, end - start);
      std::vector<bool> next(states.size(), false);
      bool any = false;
      for (std::size_t i = 0; i < Levels_.size(); ++i) {
        if (!states[i]) continue;
        if (Levels_[i] == kAnyLevels) {
          next[i] = any = true;  // "**" takes this level too
        } else if (LevelMatches(Levels_[i], level)) {
          next[i + 1] = any = true;
        }
      }
      if (!any) return false;
      Widen(next);
      states = std::move(next);
      if (last) return states.back() && !BelowOnly_;
      start = end + 1;
    }
  }

 private:
  // A "**" may also take no level: the state after it holds wherever the
  // state before it does.
  void Widen(std::vector<bool>& states) const {
    for (std::size_t i = 0; i < Levels_.size(); ++i) {
      if (states[i] && Levels_[i] == kAnyLevels) states[i + 1] = true;
    }
  }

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
