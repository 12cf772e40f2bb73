/*
 * Decides whether a stored name is acceptable and says in words why not. Both entry points turn
 * away the empty name first, since CheckLevels reads name.front(), then apply platform rules and
 * then the shared level rules. CheckStoredName asks the running host and hands back the split
 * levels; PortableNameFault applies Windows' rules on any host and returns only the fault.
 */
#include "format/StoredName.h"

#include <algorithm>

#include "format/Records.h"
#include "platform/AsciiCase.h"
#include "platform/HostNames.h"
#include "platform/TargetDirectory.h"
#include "platform/WindowsNames.h"

namespace arkwell {

namespace {

TCheckedName Refused(std::string fault) {
  // Levels collected before the fault are dropped, so a refused name carries no partial list.
  return TCheckedName{{}, std::move(fault)};
}

bool BeginsLikeATemporary(std::string_view level) {
  const std::string_view prefix = platform::kTemporaryPrefix;
  // The size test must come first, as std::equal reads prefix.size() characters of level. Only
  // those are folded, so the prefix has to be in folded form already.
  return level.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), level.begin(),
                    [](char p, char c) { return p == platform::FoldAsciiCase(c); });
}

// The rules every host shares, for a name that is not empty.
TCheckedName CheckLevels(std::string_view name) {
  if (name.front() == kStoredNameSeparator) return Refused("the name begins at a root");
  TCheckedName checked;
  std::size_t start = 0;
  for (;;) {
    // "a\b" yields "a", then "b"; after "a\" start equals the name's length, so the last level is
    // empty and refused.
    std::size_t end = name.find(kStoredNameSeparator, start);
    std::string_view level = name.substr(start, end == std::string_view::npos ? end : end - start);
    if (level.empty()) return Refused("the name has an empty level");
    if (level == "." || level == "..") return Refused("the name has a \".\" or \"..\" level");
    if (level.find('/') != std::string_view::npos) return Refused("a level holds a \"/\"");
    if (BeginsLikeATemporary(level)) {
      return Refused("a level begins like the temporary files of an extraction");
    }
    checked.Levels.emplace_back(level);
    if (end == std::string_view::npos) return checked;
    start = end + 1;
  }
}

}  // namespace

TCheckedName CheckStoredName(std::string_view name) {
  if (name.empty()) return Refused("the name is empty");
  if (std::string fault = platform::HostNameFault(name); !fault.empty()) return Refused(fault);
  return CheckLevels(name);
}

std::string PortableNameFault(std::string_view name) {
  if (name.empty()) return "the name is empty";
  if (std::string fault = platform::WindowsNameFault(name); !fault.empty()) return fault;
  TCheckedName checked = CheckLevels(name);
  if (!checked.Fault.empty()) return checked.Fault;
  for (const std::string& level : checked.Levels) {
    if (platform::IsAlteredByWindows(level)) {
      return "the level \"" + level +
             "\" means something else on Windows (a device, a stream, a wildcard, trailing dots or "
             "spaces)";
    }
  }
  return {};
}

}  // namespace arkwell
