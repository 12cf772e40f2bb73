// Windows implementation of the target directory. Windows has no openat, so
// each level is reached by path, but every directory level on the way stays
// open without delete sharing: while we hold it, nobody can rename, remove or
// swap it, so the path keeps leading through the levels that were checked.
// Levels are opened without following reparse points (links, junctions).
#include <algorithm>
#include <array>
#include <cctype>
#include <utility>
#include <vector>

#include "platform/Errors.h"
#include "platform/TargetDirectory.h"
#include "platform/WindowsHost.h"

namespace arkwell::platform {

namespace {

HANDLE Win(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}
std::intptr_t Raw(HANDLE handle) {
  return reinterpret_cast<std::intptr_t>(handle);
}

// Device names stand for the device in every directory: "NUL", "con.txt".
bool IsDeviceName(const std::string& level) {
  static constexpr std::array<const char*, 4> kPlain = {"CON", "PRN", "AUX", "NUL"};
  std::string stem = level.substr(0, level.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  std::transform(stem.begin(), stem.end(), stem.begin(), [](char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  });
  for (const char* name : kPlain) {
    if (stem == name) return true;
  }
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
         stem[3] >= '1' && stem[3] <= '9';
}

// True when Windows would take the level as something else than a plain
// name: a device, a stream ("a:b"), a wildcard, or a name whose trailing dots
// and spaces it drops.
bool IsAlteredByWindows(const std::string& level) {
  return level.find_first_of("<>:\"|?*") != std::string::npos || level.back() == '.' ||
         level.back() == ' ' || IsDeviceName(level);
}

constexpr DWORD kShareNoDelete = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Opens the directory at path itself, never what a reparse point leads to.
// Invalid when path is missing or is something other than a plain directory;
// blocked then tells which.
TOwnedHandle OpenPlainDirectory(const std::string& path, bool& blocked) {
  TOwnedHandle handle = Owned(::CreateFileA(
      path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, kShareNoDelete, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  blocked = false;
  if (!handle.Valid()) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return handle;
    RaiseWindowsError("open the directory", path, code);
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(Win(handle), &info)) {
    RaiseLastWindowsError("query the identity of", path);
  }
  const DWORD attributes = info.dwFileAttributes;
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    blocked = true;
    return TOwnedHandle();
  }
  return handle;
}

// Opens the directory level at path, making it when it is missing. Invalid
// when something other than a plain directory is in the way.
TOwnedHandle OpenLevel(const std::string& path) {
  bool blocked = false;
  TOwnedHandle handle = OpenPlainDirectory(path, blocked);
  if (handle.Valid() || blocked) return handle;
  if (!::CreateDirectoryA(path.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
    RaiseLastWindowsError("create the directory", path);
  }
  handle = OpenPlainDirectory(path, blocked);
  if (!handle.Valid() && !blocked)
    RaiseWindowsError("open the directory", path, ERROR_PATH_NOT_FOUND);
  return handle;
}

// mkdir -p for the target itself; links in the user's path are followed.
void MakeDirectories(const std::string& path) {
  for (std::size_t end = path.find_first_of("\\/"); end != std::string::npos;
       end = path.find_first_of("\\/", end + 1)) {
    const std::string prefix = path.substr(0, end);
    // The drive ("C:"), the root and a network share's server are there.
    if (prefix.empty() || prefix.back() == ':' || prefix.back() == '\\' || prefix.back() == '/') {
      continue;
    }
    if (!::CreateDirectoryA(prefix.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
      const DWORD code = ::GetLastError();
      // A share's root cannot be created, but it may well be there.
      if (code == ERROR_ACCESS_DENIED || code == ERROR_BAD_NETPATH || code == ERROR_INVALID_NAME) {
        continue;
      }
      RaiseWindowsError("create the directory", prefix, code);
    }
  }
  if (!::CreateDirectoryA(path.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
    RaiseLastWindowsError("create the directory", path);
  }
}

// Marks the file behind handle for removal when its last handle closes.
void RemoveOnClose(HANDLE handle) {
  FILE_DISPOSITION_INFO disposition{TRUE};
  ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
}

}  // namespace

// ---- Output file ----

void TOutputFile::CloseHandles() {
  if (Handle_ != -1) ::CloseHandle(Win(std::exchange(Handle_, -1)));
  if (Parent_ != -1) ::CloseHandle(Win(std::exchange(Parent_, -1)));
}

void TOutputFile::Write(std::span<const std::uint8_t> data) {
  WriteAll(Win(Handle_), data, Path_);
}

void TOutputFile::Close() {
  // The parent stays open after a failed close, for Discard.
  if (!::CloseHandle(Win(std::exchange(Handle_, -1)))) RaiseLastWindowsError("close", Path_);
  CloseHandles();
}

void TOutputFile::Discard() {
  if (Handle_ != -1) {
    // Our own handle names the file we made, whatever has happened to names.
    RemoveOnClose(Win(Handle_));
  } else if (Parent_ != -1) {
    TOwnedHandle present =
        Owned(::CreateFileA(Path_.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (present.Valid() && ::GetFileInformationByHandle(Win(present), &info) &&
        IdOf(info).SameAs(Id_)) {
      RemoveOnClose(Win(present));
    }
  }
  CloseHandles();
}

// ---- Target directory ----

TTargetDirectory::TTargetDirectory(const std::string& path) : Handle_(-1), Path_(path) {
  auto open = [&] {
    return ::CreateFileA(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  };
  HANDLE handle = open();
  if (handle == INVALID_HANDLE_VALUE &&
      (::GetLastError() == ERROR_FILE_NOT_FOUND || ::GetLastError() == ERROR_PATH_NOT_FOUND)) {
    MakeDirectories(path);
    handle = open();
  }
  if (handle == INVALID_HANDLE_VALUE) RaiseLastWindowsError("open the target directory", path);
  Handle_ = Raw(handle);
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle, &info)) {
    RaiseLastWindowsError("open the target directory", path);
  }
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    ::CloseHandle(handle);
    RaiseWindowsError("open the target directory", path, ERROR_DIRECTORY);
  }
  if (!Path_.ends_with('\\') && !Path_.ends_with('/')) Path_ += '\\';
}

TTargetDirectory::~TTargetDirectory() {
  ::CloseHandle(Win(Handle_));
}

TCreateResult TTargetDirectory::CreateNewFile(std::span<const std::string> levels) {
  std::string shown = Path_;
  std::vector<TOwnedHandle> held;  // every level on the way, kept in place
  for (std::size_t i = 0; i + 1 < levels.size(); ++i) {
    if (IsAlteredByWindows(levels[i])) {
      return TCreateResult{TCreateStatus::Reserved, std::nullopt, i};
    }
    shown += levels[i];
    TOwnedHandle level = OpenLevel(shown);
    if (!level.Valid()) return TCreateResult{TCreateStatus::Blocked, std::nullopt, i};
    held.push_back(std::move(level));
    shown += '\\';
  }
  const std::string& leaf = levels.back();
  if (IsAlteredByWindows(leaf)) {
    return TCreateResult{TCreateStatus::Reserved, std::nullopt, levels.size() - 1};
  }
  shown += leaf;
  // No delete sharing: the name keeps leading to this file while we hold it.
  TOwnedHandle file = Owned(
      ::CreateFileA(shown.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.Valid()) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS ||
        ::GetFileAttributesA(shown.c_str()) != INVALID_FILE_ATTRIBUTES) {
      return TCreateResult{TCreateStatus::Exists, std::nullopt, 0};
    }
    RaiseWindowsError("create", shown, code);
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(Win(file), &info)) {
    RaiseLastWindowsError("query the identity of", shown);
  }
  HANDLE parent =
      held.empty() ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(held.back().Release());
  if (parent == INVALID_HANDLE_VALUE &&
      !::DuplicateHandle(::GetCurrentProcess(), Win(Handle_), ::GetCurrentProcess(), &parent, 0,
                         FALSE, DUPLICATE_SAME_ACCESS)) {
    RaiseLastWindowsError("open the directory", Path_);
  }
  TOutputFile output(file.Release(), Raw(parent), IdOf(info), leaf, shown);
  return TCreateResult{TCreateStatus::Created, std::move(output), 0};
}

}  // namespace arkwell::platform
