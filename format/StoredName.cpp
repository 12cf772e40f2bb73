#include "format/StoredName.h"

#include <algorithm>

#include "format/Records.h"
#include "platform/Platform.h"
#include "platform/TargetDirectory.h"
#include "platform/WindowsNames.h"

namespace arkwell {

namespace {

TCheckedName Refused(std::string fault) {
  return TCheckedName{{}, std::move(fault)};
}

char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool BeginsLikeATemporary(std::string_view level) {
  const std::string_view prefix = platform::kTemporaryPrefix;
  return level.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), level.begin(),
                    [](char p, char c) { return p == LowerAscii(c); });
}

// The rules of every host, then hostFault's of the whole name and, when
// levelAltered is given, its refusal of single levels.
TCheckedName Check(std::string_view name, std::string (*hostFault)(std::string_view),
                   bool (*levelAltered)(std::string_view)) {
  if (name.empty()) return Refused("the name is empty");
  if (std::string fault = hostFault(name); !fault.empty()) return Refused(fault);
  if (name.front() == kStoredNameSeparator) return Refused("the name begins at a root");
  TCheckedName checked;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = name.find(kStoredNameSeparator, start);
    std::string_view level = name.substr(start, end == std::string_view::npos ? end : end - start);
    if (level.empty()) return Refused("the name has an empty level");
    if (level == "." || level == "..") return Refused("the name has a \".\" or \"..\" level");
    if (level.find('/') != std::string_view::npos) return Refused("a level holds a \"/\"");
    if (BeginsLikeATemporary(level)) {
      return Refused("a level begins like the temporary files of an extraction");
    }
    if (levelAltered != nullptr && levelAltered(level)) {
      return Refused(
          "a level is a name Windows reads otherwise: a device, a stream, a wildcard, or trailing "
          "dots or spaces");
    }
    checked.Levels.emplace_back(level);
    if (end == std::string_view::npos) return checked;
    start = end + 1;
  }
}

// Both hosts' faults of the whole name: the running host's, and Windows'
// wherever it runs.
std::string EveryHostFault(std::string_view name) {
  std::string fault = platform::HostNameFault(name);
  return fault.empty() ? platform::WindowsNameFault(name) : fault;
}

}  // namespace

TCheckedName CheckStoredName(std::string_view name) {
  return Check(name, platform::HostNameFault, nullptr);
}

TCheckedName CheckNameForEveryHost(std::string_view name) {
  return Check(name, EveryHostFault, platform::IsAlteredByWindows);
}

}  // namespace arkwell
