// Open files on Windows hosts.
#include <optional>

#include "platform/File.h"
#include "platform/OwnedHandle.h"
#include "platform/WindowsHost.h"

namespace arkwell::platform {

namespace {

// Moves the file pointer by zero bytes from the origin that method names and returns where it ends
// up. With FILE_CURRENT that only reports the position; with FILE_BEGIN it rewinds and returns 0.
std::uint64_t MovePointer(HANDLE handle, DWORD method, const char* operation,
                          const std::string& path) {
  LARGE_INTEGER position;
  if (!::SetFilePointerEx(handle, LARGE_INTEGER{}, &position, method)) {
    RaiseLastWindowsError(operation, path);
  }
  return static_cast<std::uint64_t>(position.QuadPart);
}

}  // namespace

// Sets failure only when it returns nullopt; on success the caller's value is left as it was.
std::optional<TFile> TFile::OpenForRead(const std::string& path, TOpenFailure& failure) {
  HANDLE handle =
      OpenExisting(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_ATTRIBUTE_NORMAL);
  if (handle == INVALID_HANDLE_VALUE) {
    // Read before anything else runs, since a later system call may overwrite the thread's last
    // error.
    const DWORD code = ::GetLastError();
    failure = TOpenFailure{WindowsErrorText(code), static_cast<int>(code)};
    return std::nullopt;
  }
  // Devices (NUL, CON, COM1) and pipes open like files but are not files.
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    ::CloseHandle(handle);
    failure = TOpenFailure::NotRegularFile();
    return std::nullopt;
  }
  return TFile(Owned(handle), path);
}

// CREATE_ALWAYS empties a file that already has the name. Read access is asked for as well, so
// that what was written can be read back through the same object.
std::optional<TFile> TFile::Create(const std::string& path, TOpenFailure& failure) {
  HANDLE handle =
      ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    failure = TOpenFailure{WindowsErrorText(code), static_cast<int>(code)};
    return std::nullopt;
  }
  return TFile(Owned(handle), path);
}

std::optional<TFile> TFile::CreateUnnamed(const std::string& besidePath, TOpenFailure& failure) {
  const std::size_t separator = besidePath.find_last_of("/\\");
  // The separator is kept so that a root stays a root: "\a.ark" gives "\", not an empty string. A
  // bare "a.ark" gives ".".
  const std::string directory =
      separator == std::string::npos ? "." : besidePath.substr(0, separator + 1);
  char name[MAX_PATH];
  HANDLE handle = INVALID_HANDLE_VALUE;
  // Removed by the system when its last handle closes, however the process ends.
  if (::GetTempFileNameA(directory.c_str(), "ark", 0, name) != 0) {
    // GetTempFileNameA, given 0 for its number, has already created an empty file to claim the
    // name, so CREATE_ALWAYS opens over it; CREATE_NEW would fail. Share mode 0 keeps every other
    // open out while the handle lives.
    handle = ::CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      // DeleteFileA may change the last error, so the code of the failed open is kept across it.
      // The check below then reports that code, or the one GetTempFileNameA left.
      const DWORD code = ::GetLastError();
      ::DeleteFileA(name);
      ::SetLastError(code);
    }
  }
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    failure = TOpenFailure{WindowsErrorText(code), static_cast<int>(code)};
    return std::nullopt;
  }
  // The file carries its temporary name as its path, so later errors name that and not besidePath.
  return TFile(Owned(handle), name);
}

void TFile::Read(std::span<std::uint8_t> data) {
  ReadAll(Win(*Handle_), data, std::nullopt, Path_);
}

// Saves the pointer, reads at offset and puts the pointer back, so that a following Read or Write
// goes on where it was. The steps are not atomic: no other thread may use this file in between.
void TFile::ReadAt(std::uint64_t offset, std::span<std::uint8_t> data) {
  // A positioned read on a synchronous handle moves the file pointer too.
  const std::uint64_t kept = Position();
  ReadAll(Win(*Handle_), data, offset, Path_);
  LARGE_INTEGER back;
  back.QuadPart = static_cast<LONGLONG>(kept);
  if (!::SetFilePointerEx(Win(*Handle_), back, nullptr, FILE_BEGIN))
    RaiseLastWindowsError("seek", Path_);
}

void TFile::ReadPart(std::span<std::uint8_t> data, std::uint64_t before, std::uint64_t whole) {
  ReadAll(Win(*Handle_), data, std::nullopt, Path_, before, whole);
}

void TFile::Write(std::span<const std::uint8_t> data) {
  WriteAll(Win(*Handle_), data, Path_);
}

std::uint64_t TFile::Position() {
  return MovePointer(Win(*Handle_), FILE_CURRENT, "query the position of", Path_);
}

void TFile::SeekToStart() {
  MovePointer(Win(*Handle_), FILE_BEGIN, "seek", Path_);
}

std::uint64_t TFile::Size() {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(Win(*Handle_), &size)) RaiseLastWindowsError("query the size of", Path_);
  return static_cast<std::uint64_t>(size.QuadPart);
}

// Asks the open handle rather than the path, so a rename in the meantime does not change the
// answer.
TFileId TFile::Id() {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(Win(*Handle_), &info)) {
    RaiseLastWindowsError("query the identity of", Path_);
  }
  return IdOf(info);
}

void TFile::Close() {
  if (!Handle_->Close()) RaiseLastWindowsError("close", Path_);
}

}  // namespace arkwell::platform
