#include "platform/WindowsHost.h"

#include <algorithm>

#include "platform/Errors.h"
#include "platform/OwnedHandle.h"

namespace arkwell::platform {

namespace {

// Largest piece handed to one ReadFile or WriteFile (its count is 32-bit).
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

}  // namespace

std::string WindowsErrorText(unsigned long code) {
  char* text = nullptr;
  const DWORD length = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length > 0 ? std::string(text, length) : "unknown error";
  if (text != nullptr) ::LocalFree(text);
  // The text ends with a full stop and a line break, which would split the
  // one-line report.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  return message;
}

void RaiseWindowsError(const char* operation, const std::string& path, unsigned long code) {
  throw EInOutError(operation, path, static_cast<int>(code), WindowsErrorText(code));
}

void RaiseLastWindowsError(const char* operation, const std::string& path) {
  RaiseWindowsError(operation, path, ::GetLastError());
}

void WriteAll(HANDLE handle, std::span<const std::uint8_t> data, const std::string& path) {
  std::size_t done = 0;
  while (done < data.size()) {
    const auto piece = static_cast<DWORD>(std::min(data.size() - done, kMaxTransfer));
    DWORD moved = 0;
    if (!::WriteFile(handle, data.data() + done, piece, &moved, nullptr)) {
      RaiseLastWindowsError("write", path);
    }
    if (moved == 0) throw EInOutError::ShortTransfer("write", path, done, data.size());
    done += moved;
  }
}

void ReadAll(HANDLE handle, std::span<std::uint8_t> data, std::optional<std::uint64_t> offset,
             const std::string& path, std::uint64_t before, std::optional<std::uint64_t> whole) {
  std::size_t done = 0;
  while (done < data.size()) {
    const auto piece = static_cast<DWORD>(std::min(data.size() - done, kMaxTransfer));
    OVERLAPPED at{};
    if (offset) {
      const std::uint64_t where = *offset + done;
      at.Offset = static_cast<DWORD>(where);
      at.OffsetHigh = static_cast<DWORD>(where >> 32);
    }
    DWORD moved = 0;
    if (!::ReadFile(handle, data.data() + done, piece, &moved, offset ? &at : nullptr)) {
      const DWORD code = ::GetLastError();
      if (code != ERROR_HANDLE_EOF) RaiseWindowsError("read", path, code);
    }
    if (moved == 0) {
      throw EInOutError::ShortTransfer("read", path, static_cast<std::size_t>(before + done),
                                       static_cast<std::size_t>(whole.value_or(data.size())));
    }
    done += moved;
  }
}

std::uint64_t Join64(DWORD high, DWORD low) {
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

// The A functions take paths shorter than MAX_PATH. Longer ones, always the
// absolute disk paths of the walk, go to the W functions with the "\\?\"
// prefix, which lifts that limit; names are converted through the ANSI code
// page both ways, as the A functions convert them.
bool NeedsExtendedPath(const std::string& path) {
  return path.size() >= MAX_PATH;
}

std::wstring Wide(std::string_view text) {
  const int length =
      ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

std::wstring ExtendedPath(const std::string& path) {
  if (path.starts_with("\\\\?\\")) return Wide(path);
  if (path.starts_with("\\\\")) return L"\\\\?\\UNC\\" + Wide(std::string_view(path).substr(2));
  return L"\\\\?\\" + Wide(path);
}

// CreateFile on an existing path of any length.
HANDLE OpenExisting(const std::string& path, DWORD access, DWORD share, DWORD flags) {
  if (!NeedsExtendedPath(path)) {
    return ::CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING, flags, nullptr);
  }
  return ::CreateFileW(ExtendedPath(path).c_str(), access, share, nullptr, OPEN_EXISTING, flags,
                       nullptr);
}

// Opens path for nothing but its metadata, links followed. Asking for no
// access conflicts with no other process's share mode, so a file held
// exclusively can still be examined.
HANDLE OpenForMetadata(const std::string& path) {
  return OpenExisting(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      FILE_FLAG_BACKUP_SEMANTICS);
}

// What path leads to, links followed; false when it cannot be examined.
bool InformationOf(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
  HANDLE handle = OpenForMetadata(path);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool known = ::GetFileInformationByHandle(handle, &info) != 0;
  ::CloseHandle(handle);
  return known;
}

TFileId IdOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return TFileId{info.dwVolumeSerialNumber,
                 (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
                 true};
}

bool SetRemoveOnClose(HANDLE handle, bool remove) {
  FILE_DISPOSITION_INFO disposition{static_cast<BOOLEAN>(remove ? TRUE : FALSE)};
  return ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                      sizeof disposition) != 0;
}

HANDLE Win(const TOwnedHandle& handle) {
  return reinterpret_cast<HANDLE>(handle.Get());
}

TOwnedHandle Owned(HANDLE handle) {
  return TOwnedHandle(reinterpret_cast<TOwnedHandle::TValue>(handle));
}

bool CloseHostHandle(TOwnedHandle::TValue value) {
  return ::CloseHandle(reinterpret_cast<HANDLE>(value)) != 0;
}

std::string Narrow(std::wstring_view text) {
  const int length = ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), narrow.data(),
                        length, nullptr, nullptr);
  return narrow;
}

std::wstring AbsoluteExtendedPath(const std::string& path) {
  if (path.starts_with("\\\\?\\")) return Wide(path);
  const std::wstring wide = Wide(path);
  const DWORD length = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (length == 0) RaiseLastWindowsError("find the full path of", path);
  std::wstring full(length, L'\0');
  const DWORD written = ::GetFullPathNameW(wide.c_str(), length, full.data(), nullptr);
  if (written == 0 || written >= length) RaiseLastWindowsError("find the full path of", path);
  full.resize(written);
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

}  // namespace arkwell::platform
