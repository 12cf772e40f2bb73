// What the host files of the extraction target and the archive target
// (Posix/WindowsTargetDirectory.cpp, Posix/WindowsArchiveTarget.cpp) share,
// and the host steps it is built on (namespace host). Not for use elsewhere.
#pragma once

#include <string>
#include <string_view>

namespace arkwell::platform {

// A name of the form kTemporaryPrefix + process id + '-' + serial, new for
// each call, on any thread.
std::string TemporaryName();

// mkdir -p for the target itself: each missing level of path is made; links
// in the user's path are followed. Raises EInOutError.
void MakeDirectories(const std::string& path);

namespace host {

// The bytes that separate levels in a path.
std::string_view PathSeparators();
// The process's id.
unsigned long ProcessId();
// Makes the directory path unless it is there; raises EInOutError. ancestor:
// path leads to the target (a prefix of its path), and the host may pass over
// what it cannot make but may well be there (a drive, a share's root).
void MakeDirectory(const std::string& path, bool ancestor);

}  // namespace host

}  // namespace arkwell::platform
