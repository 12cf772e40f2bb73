// The one check a stored name passes before anything is made of it: before a
// reader creates a file for it (the name comes from an untrusted archive), and
// before a writer stores a name that readers would refuse. Only names that
// stay below the target directory, and that the host can hold as they are,
// are accepted.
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
// level is empty, "." or "..", holds a '/' or begins like the temporary files
// of an extraction (platform::kTemporaryPrefix, in any letter case), and the
// name does not begin with a backslash (a root or a network path). Beyond
// that the host decides (platform::HostNameFault): a POSIX host takes every
// other byte but 0, control bytes and "C:x" included; Windows refuses control
// bytes and a leading drive ("C:").
TCheckedName CheckStoredName(std::string_view name);

// Why ArkwellUnpack would refuse to extract name on some host: the rules of
// CheckStoredName with Windows' on top of them (platform/WindowsNames.h: no
// control byte, no drive, no level that Windows reads as a device, a stream,
// a wildcard or with trailing dots and spaces), whatever the running host.
// Empty when every host extracts it. A writer checks this, so that what it
// writes extracts everywhere.
std::string PortableNameFault(std::string_view name);

}  // namespace arkwell
