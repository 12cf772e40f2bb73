// The one check a stored name passes before anything is made of it: before a
// reader creates a file for it (the name comes from an untrusted archive), and
// before a writer stores a name that readers would refuse. Only names that
// stay below the target directory on every host are accepted.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace arkwell {

struct TCheckedName {
  std::vector<std::string> Levels;  // the name split at kStoredNameSeparator, when accepted
  std::string Fault;                // why it is refused; empty when accepted
};

// Accepts a name of one or more levels joined by single backslashes where no
// level is empty, "." or "..", or holds a '/', no byte is a control byte
// (below 0x20, or 0x7F), and the name neither begins with a backslash (a root
// or a network path) nor with a drive ("C:").
TCheckedName CheckStoredName(std::string_view name);

}  // namespace arkwell
