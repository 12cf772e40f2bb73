// Paths and the host's rules for names.
// Each host has its own implementation file (Posix*.cpp, Windows*.cpp),
// chosen by the build; nothing else in the system talks to the OS. Paths and
// names are 8-bit strings exactly as the host reports them.
#pragma once

#include <string>
#include <string_view>

namespace arkwell::platform {

// True when path names an existing directory (links followed).
bool IsExistingDirectory(const std::string& path);
// The absolute form of path against the current directory, with exactly one
// separator at its end.
std::string AbsoluteDirectoryPath(const std::string& path);
// The host's path separator, used to join disk paths.
char PathSeparator();
// Why the host cannot hold a stored name as it is, beyond what every host
// refuses (empty levels, "." and "..", a leading backslash, a '/'): empty when
// it can. POSIX hosts hold every byte but 0 and '/'; Windows forbids control
// bytes in names and takes "C:" at the start for a drive.
std::string HostNameFault(std::string_view name);
// Puts name into the form in which the host compares names: unchanged where
// case matters (POSIX), upper-cased by the ANSI code page's rule where it
// does not (Windows), so that two names the host takes for one compare equal
// byte for byte.
void FoldNameCase(std::string& name);

}  // namespace arkwell::platform
