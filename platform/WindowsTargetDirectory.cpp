// Windows implementation of the target directory. Windows has no openat, so
// each level is reached by path, but every directory level on the way stays
// open without delete sharing (a level holds its parent): while we hold it,
// nobody can rename, remove or swap it, so the path keeps leading through the
// levels that were checked. Levels are opened without following reparse
// points (links, junctions). Every path goes to the W functions in the
// "\\?\" form, so that targets and members reach past MAX_PATH. A temporary
// file is marked for removal when its last handle closes, so that whatever
// ends the process removes it; the mark is taken off just before the file is
// renamed by its handle.
#include <algorithm>
#include <utility>
#include <vector>

#include "platform/Errors.h"
#include "platform/HostTarget.h"
#include "platform/OwnedHandle.h"
#include "platform/TargetDirectory.h"
#include "platform/WindowsHost.h"
#include "platform/WindowsNames.h"

namespace arkwell::platform {

class TDirectoryLevel {
 public:
  TDirectoryLevel(TOwnedHandle handle, std::string path, std::wstring extended, TLevel parent)
      : Handle_(std::move(handle)),
        Path(std::move(path)),
        Extended(std::move(extended)),
        Parent(std::move(parent)) {}
  TDirectoryLevel(const TDirectoryLevel&) = delete;
  TDirectoryLevel& operator=(const TDirectoryLevel&) = delete;

  HANDLE Handle() const { return Win(Handle_); }
  std::string PathOf(std::string_view name) const { return Path + std::string(name); }
  std::wstring ExtendedOf(std::string_view name) const { return Extended + Wide(name); }

 private:
  TOwnedHandle Handle_;

 public:
  const std::string Path;       // for messages, as the user gave the target; ends with '\\'
  const std::wstring Extended;  // the same in the "\\?\" form, absolute; ends with '\\'
  const TLevel Parent;          // kept open, and so in place, while this level is
};

namespace {

bool IsPlainDirectory(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

constexpr DWORD kShareNoDelete = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Opens the directory at extended itself (path for messages), never what a
// reparse point leads to. Invalid when it is missing or is something other
// than a plain directory; blocked then tells which.
TOwnedHandle OpenPlainDirectory(const std::wstring& extended, const std::string& path,
                                bool& blocked) {
  TOwnedHandle handle = Owned(::CreateFileW(
      extended.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, kShareNoDelete, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  blocked = false;
  if (!handle.Valid()) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return handle;
    // A file that another worker has just renamed into place may still be
    // open there: it is in the way all the same, as it is once closed.
    if (code == ERROR_SHARING_VIOLATION) {
      const DWORD attributes = ::GetFileAttributesW(extended.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && !IsPlainDirectory(attributes)) {
        blocked = true;
        return handle;
      }
    }
    RaiseWindowsError("open the directory", path, code);
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(Win(handle), &info)) {
    RaiseLastWindowsError("query the identity of", path);
  }
  if (!IsPlainDirectory(info.dwFileAttributes)) {
    blocked = true;
    return TOwnedHandle();
  }
  return handle;
}

// Gives the file behind handle the name extended (a "\\?\" path), replacing
// an existing entry when replace is set. False with GetLastError() set when
// it fails.
bool RenameByHandle(HANDLE handle, const std::wstring& extended, bool replace) {
  std::vector<std::uint8_t> buffer(sizeof(FILE_RENAME_INFO) + sizeof(WCHAR) * extended.size());
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = replace ? TRUE : FALSE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(sizeof(WCHAR) * extended.size());
  std::copy(extended.begin(), extended.end(), info->FileName);
  return ::SetFileInformationByHandle(handle, FileRenameInfo, info,
                                      static_cast<DWORD>(buffer.size())) != 0;
}

}  // namespace

// ---- The host's steps ----

namespace host {

std::string_view PathSeparators() {
  return "\\/";
}

unsigned long ProcessId() {
  return ::GetCurrentProcessId();
}

void MakeDirectory(const std::string& path, bool ancestor) {
  // The drive ("C:"), the root and a network share's server are there.
  if (ancestor &&
      (path.empty() || path.back() == ':' || path.back() == '\\' || path.back() == '/')) {
    return;
  }
  // In the "\\?\" form, so that a target past MAX_PATH can be made.
  if (::CreateDirectoryW(AbsoluteExtendedPath(path).c_str(), nullptr) ||
      ::GetLastError() == ERROR_ALREADY_EXISTS) {
    return;
  }
  const DWORD code = ::GetLastError();
  // A share's root cannot be created, but it may well be there.
  if (ancestor &&
      (code == ERROR_ACCESS_DENIED || code == ERROR_BAD_NETPATH || code == ERROR_INVALID_NAME)) {
    return;
  }
  RaiseWindowsError("create the directory", path, code);
}

}  // namespace host

// ---- Names that may be one entry ----

std::uint64_t AliasHash(std::string_view) {
  return 0;
}

std::uint64_t AliasHashAfter(std::uint64_t, std::string_view) {
  return 0;
}

// Windows has neither unnamed files nor a rename that could replace: there
// is nothing to take away.
void SimulateRefusals(const TFileSystemRefusals&) {}

void RemoveTemporariesOnInterrupt() {}

// ---- Temporary file ----

void TTemporaryFile::Write(std::span<const std::uint8_t> data) {
  WriteAll(Win(*Handle_), data, Path_);
}

void TTemporaryFile::Close() {
  // The handle stays open until Place: it renames the file, and closing it
  // before would remove it.
}

TPlaceStatus TTemporaryFile::Place(bool replace) {
  const std::string& path = Path_;
  const std::wstring extended = Directory_->ExtendedOf(Leaf_);
  const HANDLE handle = Win(*Handle_);
  if (replace) {
    const DWORD attributes = ::GetFileAttributesW(extended.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && IsPlainDirectory(attributes)) {
      return TPlaceStatus::Directory;
    }
  }
  SetRemoveOnClose(handle, false);
  if (!RenameByHandle(handle, extended, replace)) {
    const DWORD code = ::GetLastError();
    SetRemoveOnClose(handle, true);
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return TPlaceStatus::Exists;
    const DWORD attributes = ::GetFileAttributesW(extended.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && IsPlainDirectory(attributes)) {
      return TPlaceStatus::Directory;
    }
    RaiseWindowsError("rename to", path, code);
  }
  Placed_ = true;
  Handle_->Close();
  return TPlaceStatus::Placed;
}

void TTemporaryFile::Unplace() noexcept {
  TOwnedHandle present =
      Owned(::CreateFileW(Directory_->ExtendedOf(Leaf_).c_str(), DELETE | FILE_READ_ATTRIBUTES,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (present.Valid() && ::GetFileInformationByHandle(Win(present), &info) &&
      IdOf(info).SameAs(Id_)) {
    SetRemoveOnClose(Win(present), true);
  }
}

void TTemporaryFile::Dispose() noexcept {
  if (!Handle_->Valid()) return;
  // The mark may have been taken off by a Place that failed late.
  if (!Placed_) SetRemoveOnClose(Win(*Handle_), true);
  Handle_->Close();
}

// ---- Target directory ----

TTargetDirectory::TTargetDirectory(const std::string& path) {
  std::wstring extended = AbsoluteExtendedPath(path);
  auto open = [&] {
    return ::CreateFileW(extended.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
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
  TOwnedHandle owned = Owned(handle);
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle, &info)) {
    RaiseLastWindowsError("open the target directory", path);
  }
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    RaiseWindowsError("open the target directory", path, ERROR_DIRECTORY);
  }
  std::string shown = path;
  if (!shown.ends_with('\\') && !shown.ends_with('/')) shown += '\\';
  if (!extended.ends_with(L'\\')) extended += L'\\';
  Root_ = std::make_shared<const TDirectoryLevel>(std::move(owned), std::move(shown),
                                                  std::move(extended), nullptr);
}

TLevelResult TTargetDirectory::OpenLevel(const TLevel& parent, const std::string& name) const {
  if (IsAlteredByWindows(name)) return TLevelResult{TLevelStatus::Reserved, nullptr};
  std::string path = parent->PathOf(name);
  std::wstring extended = parent->ExtendedOf(name);
  bool blocked = false;
  TOwnedHandle handle = OpenPlainDirectory(extended, path, blocked);
  if (blocked) return TLevelResult{TLevelStatus::Blocked, nullptr};
  if (!handle.Valid()) return TLevelResult{TLevelStatus::Missing, nullptr};
  return TLevelResult{TLevelStatus::Opened,
                      std::make_shared<const TDirectoryLevel>(std::move(handle), path + '\\',
                                                              extended + L'\\', parent)};
}

TLevelResult TTargetDirectory::MakeLevel(const TLevel& parent, const std::string& name) const {
  if (IsAlteredByWindows(name)) return TLevelResult{TLevelStatus::Reserved, nullptr};
  const std::string path = parent->PathOf(name);
  if (!::CreateDirectoryW(parent->ExtendedOf(name).c_str(), nullptr) &&
      ::GetLastError() != ERROR_ALREADY_EXISTS) {
    RaiseLastWindowsError("create the directory", path);
  }
  TLevelResult opened = OpenLevel(parent, name);
  if (opened.Status == TLevelStatus::Missing) {
    RaiseWindowsError("open the directory", path, ERROR_PATH_NOT_FOUND);
  }
  return opened;
}

TEntryKind TTargetDirectory::Look(const TLevel& parent, const std::string& name) const {
  if (IsAlteredByWindows(name)) return TEntryKind::Reserved;
  const std::string path = parent->PathOf(name);
  const DWORD attributes = ::GetFileAttributesW(parent->ExtendedOf(name).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return TEntryKind::None;
    RaiseWindowsError("look up", path, code);
  }
  return IsPlainDirectory(attributes) ? TEntryKind::Directory : TEntryKind::FileOrLink;
}

TTemporaryFile TTargetDirectory::CreateTemporary(const TLevel& parent,
                                                 const std::string& leaf) const {
  for (;;) {
    std::string name = TemporaryName();
    // No delete sharing: the name keeps leading to this file while we hold it.
    TOwnedHandle file = Owned(::CreateFileW(
        parent->ExtendedOf(name).c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
        CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.Valid()) {
      const DWORD code = ::GetLastError();
      if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) continue;
      RaiseWindowsError("create", parent->PathOf(leaf), code);
    }
    if (!SetRemoveOnClose(Win(file), true)) RaiseLastWindowsError("create", parent->PathOf(leaf));
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(Win(file), &info)) {
      RaiseLastWindowsError("query the identity of", parent->PathOf(leaf));
    }
    return TTemporaryFile(std::move(file), parent, IdOf(info), std::move(name), leaf,
                          parent->PathOf(leaf));
  }
}

}  // namespace arkwell::platform
