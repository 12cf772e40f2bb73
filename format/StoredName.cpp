#include "format/StoredName.h"

#include "format/Records.h"

namespace arkwell {

namespace {

bool IsControlByte(char c) {
  auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

bool IsAsciiLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

TCheckedName Refused(std::string fault) {
  return TCheckedName{{}, std::move(fault)};
}

}  // namespace

TCheckedName CheckStoredName(std::string_view name) {
  if (name.empty()) return Refused("the name is empty");
  for (char c : name) {
    if (IsControlByte(c)) return Refused("the name holds a control byte");
  }
  if (name.front() == kStoredNameSeparator) return Refused("the name begins at a root");
  if (name.size() >= 2 && IsAsciiLetter(name[0]) && name[1] == ':') {
    return Refused("the name begins with a drive");
  }
  TCheckedName checked;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = name.find(kStoredNameSeparator, start);
    std::string_view level = name.substr(start, end == std::string_view::npos ? end : end - start);
    if (level.empty()) return Refused("the name has an empty level");
    if (level == "." || level == "..") return Refused("the name has a \".\" or \"..\" level");
    if (level.find('/') != std::string_view::npos) return Refused("a level holds a \"/\"");
    checked.Levels.emplace_back(level);
    if (end == std::string_view::npos) return checked;
    start = end + 1;
  }
}

}  // namespace arkwell
