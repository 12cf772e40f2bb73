// Windows hosts only: what the host's platform files share. The one place
// where a Windows error code becomes EInOutError, the one loop that writes
// all of a buffer and the one that reads all of one, and the identity of a
// file.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/File.h"
#include "platform/OwnedHandle.h"

namespace arkwell::platform {

// The system's text for code (a GetLastError value), without the full stop
// and line break it ends with.
std::string WindowsErrorText(unsigned long code);

// Raises EInOutError for operation on path with code (a GetLastError value)
// and the system's message for it.
[[noreturn]] void RaiseWindowsError(const char* operation, const std::string& path,
                                    unsigned long code);
// The same with GetLastError().
[[noreturn]] void RaiseLastWindowsError(const char* operation, const std::string& path);

// Writes all of data to handle at its position, in pieces that WriteFile's
// 32-bit count takes. Raises EInOutError for "write" on path when a call
// fails or moves nothing.
void WriteAll(HANDLE handle, std::span<const std::uint8_t> data, const std::string& path);

// Reads exactly data.size() bytes from handle: at offset when one is given
// (which moves the file pointer too, on a synchronous handle), else at the
// position. Raises EInOutError for "read" on path when a call fails or the
// file ends first; a short read is counted as part of a read of whole bytes
// (data.size() when none is given), before of which came ahead of data.
void ReadAll(HANDLE handle, std::span<std::uint8_t> data, std::optional<std::uint64_t> offset,
             const std::string& path, std::uint64_t before = 0,
             std::optional<std::uint64_t> whole = std::nullopt);

// The 64-bit value of two 32-bit halves.
std::uint64_t Join64(DWORD high, DWORD low);

// The A functions take paths shorter than MAX_PATH. Longer ones, always the
// absolute disk paths of the walk, go to the W functions with the "\\?\"
// prefix (ExtendedPath), which lifts that limit; names are converted through
// the ANSI code page both ways (Wide), as the A functions convert them.
bool NeedsExtendedPath(const std::string& path);
std::wstring Wide(std::string_view text);
std::wstring ExtendedPath(const std::string& path);

// CreateFile on an existing path of any length.
HANDLE OpenExisting(const std::string& path, DWORD access, DWORD share, DWORD flags);
// Opens path for nothing but its metadata, links followed; a file held
// exclusively can still be examined.
HANDLE OpenForMetadata(const std::string& path);
// What path leads to, links followed; false when it cannot be examined.
bool InformationOf(const std::string& path, BY_HANDLE_FILE_INFORMATION& info);

TFileId IdOf(const BY_HANDLE_FILE_INFORMATION& info);

// Wide the other way, through the same code page.
std::string Narrow(std::wstring_view text);
// An absolute path in the "\\?\" form that the W functions take at any
// length ("\\?\C:\...", "\\?\UNC\server\share\..."), from any path, made
// absolute against the current directory first.
std::wstring AbsoluteExtendedPath(const std::string& path);

// Marks the file behind handle (opened with DELETE access) for removal when
// its last handle closes, or takes the mark off again. False with
// GetLastError() set when it fails.
bool SetRemoveOnClose(HANDLE handle, bool remove);

// The handle an owned one holds, and an owned one for handle
// (INVALID_HANDLE_VALUE gives one that holds none).
HANDLE Win(const TOwnedHandle& handle);
TOwnedHandle Owned(HANDLE handle);

}  // namespace arkwell::platform
