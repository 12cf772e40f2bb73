// POSIX hosts only: what the host's platform files share. The one place where
// an errno becomes EInOutError, the one loop that writes all of a buffer and
// the one that reads all of one, and the identity of a file.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/File.h"
#include "platform/OwnedHandle.h"

namespace arkwell::platform {

// Why an open failed, from code (an errno value).
TOpenFailure SystemFailure(int code);
// What is said of a path that is there but is no regular file (st its
// status): EISDIR for a directory.
TOpenFailure NotRegular(const struct stat& st);
// Opens name (relative to directory, or AT_FDCWD) for reading, keeping it
// only when it is a regular file; never blocks on a FIFO. -1 on failure,
// which failure then describes.
int OpenRegularFile(int directory, const char* name, TOpenFailure& failure);

// Raises EInOutError for operation on path with code (an errno value) and
// the C library's text for it.
[[noreturn]] void RaisePosixError(const char* operation, const std::string& path, int code);

// Writes all of data to fd at its position, however many calls that takes.
// Raises EInOutError for "write" on path when a call fails or moves nothing.
void WriteAll(int fd, std::span<const std::uint8_t> data, const std::string& path);

// Reads exactly data.size() bytes from fd: at offset when one is given, the
// position kept; else at the position. Raises EInOutError for "read" on path
// when a call fails or the file ends first; a short read is counted as part
// of a read of whole bytes (data.size() when none is given), before of which
// came ahead of data.
void ReadAll(int fd, std::span<std::uint8_t> data, std::optional<std::uint64_t> offset,
             const std::string& path, std::uint64_t before = 0,
             std::optional<std::uint64_t> whole = std::nullopt);

TFileId IdOf(const struct stat& st);

// ---- What only Linux has (LinuxFiles.cpp, LinuxUnnamedFile.cpp) ----

// Renames from to to, both in directory, unless something has the name to:
// 0 on success, else -1 with errno set (EEXIST when the name is taken; EINVAL
// or ENOSYS when the file system or the kernel cannot refuse to replace in a
// rename). renameat2.
int RenameWithoutReplacing(int directory, const char* from, const char* to);
// Opens directory as the base of relative calls only, not for reading: a
// descriptor, or -1 with errno set. O_PATH.
int OpenDirectoryAsBase(const char* directory);

// Opens a new file without a name in directory for reading and writing: its
// descriptor, or -1 with errno set (EOPNOTSUPP, EISDIR or EINVAL when the
// file system has no such files). Gone when its last descriptor closes,
// unless LinkUnnamedFile gave it a name: 0 on success, else -1 with errno set
// (EEXIST when the name is taken, EPERM when the file system has no hard
// links). Linux's O_TMPFILE and linkat (LinuxUnnamedFile.cpp).
int OpenUnnamedFile(int directory);
int LinkUnnamedFile(int fd, int directory, const char* to);
// The same as OpenUnnamedFile for a spool that keeps no name: the directory
// by its path, and for its owner alone (mode 0600).
int OpenUnnamedSpool(const char* directory);

// The descriptor an owned handle holds.
inline int Descriptor(const TOwnedHandle& handle) {
  return static_cast<int>(handle.Get());
}

}  // namespace arkwell::platform
