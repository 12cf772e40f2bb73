// Windows implementation of the host layer, on the ANSI ("A") functions: names
// and paths are 8-bit strings in the system's code page.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <optional>
#include <utility>

#include "platform/Errors.h"
#include "platform/Platform.h"
#include "platform/WindowsError.h"

namespace arkwell::platform {

namespace {

// Largest piece handed to one ReadFile or WriteFile (its count is 32-bit).
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

[[noreturn]] void RaiseShortTransfer(const char* operation, const std::string& path,
                                     std::size_t moved, std::size_t asked) {
  throw EInOutError(operation, path, EInOutError::kShortTransferCode,
                    "short " + std::string(operation) + ": " + std::to_string(moved) + " of " +
                        std::to_string(asked) + " bytes");
}

HANDLE Win(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

std::uint64_t Join64(DWORD high, DWORD low) {
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

TFileId IdOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return TFileId{info.dwVolumeSerialNumber, Join64(info.nFileIndexHigh, info.nFileIndexLow), true};
}

// Opens path for nothing but its metadata, links followed. Asking for no
// access conflicts with no other process's share mode, so a file held
// exclusively can still be examined.
HANDLE OpenForMetadata(const std::string& path) {
  return ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// What path leads to, links followed; false when it cannot be examined.
bool InformationOf(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
  HANDLE handle = OpenForMetadata(path);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool known = ::GetFileInformationByHandle(handle, &info) != 0;
  ::CloseHandle(handle);
  return known;
}

void WriteAll(HANDLE handle, std::span<const std::uint8_t> data, const std::string& path) {
  std::size_t done = 0;
  while (done < data.size()) {
    const auto piece = static_cast<DWORD>(std::min(data.size() - done, kMaxTransfer));
    DWORD moved = 0;
    if (!::WriteFile(handle, data.data() + done, piece, &moved, nullptr)) {
      RaiseLastWindowsError("write", path);
    }
    if (moved == 0) RaiseShortTransfer("write", path, done, data.size());
    done += moved;
  }
}

// Reads data.size() bytes; at offset when one is given, else at the current
// position.
void ReadAll(HANDLE handle, std::span<std::uint8_t> data,
             const std::optional<std::uint64_t>& offset, const std::string& path) {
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
    if (moved == 0) RaiseShortTransfer("read", path, done, data.size());
    done += moved;
  }
}

std::uint64_t MovePointer(HANDLE handle, DWORD method, const char* operation,
                          const std::string& path) {
  LARGE_INTEGER position;
  if (!::SetFilePointerEx(handle, LARGE_INTEGER{}, &position, method)) {
    RaiseLastWindowsError(operation, path);
  }
  return static_cast<std::uint64_t>(position.QuadPart);
}

}  // namespace

// ---- Directory listing ----

struct TDirectoryListing::TState {
  HANDLE Find = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAA Data{};
  bool Pending = false;  // Data holds an entry not yet handed out
  std::string DiskPath;
  TFileId Id;
};

TDirectoryListing::TDirectoryListing() : State_(std::make_unique<TState>()) {}

TDirectoryListing::~TDirectoryListing() {
  if (State_->Find != INVALID_HANDLE_VALUE) ::FindClose(State_->Find);
}

bool TDirectoryListing::Open(const std::string& diskPath) {
  State_->DiskPath = diskPath;
  State_->Find = ::FindFirstFileA((diskPath + "*.*").c_str(), &State_->Data);
  if (State_->Find == INVALID_HANDLE_VALUE) return false;
  State_->Pending = true;
  BY_HANDLE_FILE_INFORMATION info;
  if (InformationOf(diskPath, info)) State_->Id = IdOf(info);
  return true;
}

bool TDirectoryListing::Next(TDirEntry& entry) {
  if (!State_->Pending && !::FindNextFileA(State_->Find, &State_->Data)) return false;
  State_->Pending = false;
  const WIN32_FIND_DATAA& data = State_->Data;
  entry = TDirEntry{};
  entry.Name = data.cFileName;
  entry.IsDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  entry.IsRegularFile = !entry.IsDirectory;
  entry.Size = Join64(data.nFileSizeHigh, data.nFileSizeLow);
  if (entry.Name == "." || entry.Name == "..") return true;
  BY_HANDLE_FILE_INFORMATION info;
  if (InformationOf(State_->DiskPath + entry.Name, info)) {
    entry.Id = IdOf(info);
    // A link's own size and attributes say nothing about what it leads to.
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      entry.IsDirectory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      entry.IsRegularFile = !entry.IsDirectory;
      entry.Size = Join64(info.nFileSizeHigh, info.nFileSizeLow);
    }
  } else if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    entry.IsDirectory = false;
    entry.IsRegularFile = false;
    entry.Size = 0;
  }
  return true;
}

TFileId TDirectoryListing::Id() const {
  return State_->Id;
}

std::optional<TFile> TDirectoryListing::OpenFileForRead(const TDirEntry& entry) const {
  // The host has no open relative to a directory; the device check of
  // TFile::OpenForRead still applies.
  if (!entry.IsRegularFile) return std::nullopt;
  return TFile::OpenForRead(State_->DiskPath + entry.Name);
}

// ---- Files ----

TFile::TFile(std::intptr_t handle, std::string path) : Handle_(handle), Path_(std::move(path)) {}

TFile::TFile(TFile&& other) noexcept
    : Handle_(std::exchange(other.Handle_, -1)), Path_(std::move(other.Path_)) {}

TFile& TFile::operator=(TFile&& other) noexcept {
  if (this != &other) {
    if (Handle_ != -1) ::CloseHandle(Win(Handle_));
    Handle_ = std::exchange(other.Handle_, -1);
    Path_ = std::move(other.Path_);
  }
  return *this;
}

TFile::~TFile() {
  if (Handle_ != -1) ::CloseHandle(Win(Handle_));
}

std::optional<TFile> TFile::OpenForRead(const std::string& path, TOpenFailure& failure) {
  HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    failure = TOpenFailure{WindowsErrorText(code), static_cast<int>(code)};
    return std::nullopt;
  }
  // Devices (NUL, CON, COM1) and pipes open like files but are not files.
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    ::CloseHandle(handle);
    failure = TOpenFailure{"not a regular file", 0};
    return std::nullopt;
  }
  return TFile(reinterpret_cast<std::intptr_t>(handle), path);
}

std::optional<TFile> TFile::Create(const std::string& path) {
  HANDLE handle =
      ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  return TFile(reinterpret_cast<std::intptr_t>(handle), path);
}

void TFile::Read(std::span<std::uint8_t> data) {
  ReadAll(Win(Handle_), data, std::nullopt, Path_);
}

void TFile::ReadAt(std::uint64_t offset, std::span<std::uint8_t> data) {
  // A positioned read on a synchronous handle moves the file pointer too.
  const std::uint64_t kept = Position();
  ReadAll(Win(Handle_), data, offset, Path_);
  LARGE_INTEGER back;
  back.QuadPart = static_cast<LONGLONG>(kept);
  if (!::SetFilePointerEx(Win(Handle_), back, nullptr, FILE_BEGIN))
    RaiseLastWindowsError("seek", Path_);
}

void TFile::Write(std::span<const std::uint8_t> data) {
  WriteAll(Win(Handle_), data, Path_);
}

std::uint64_t TFile::Position() {
  return MovePointer(Win(Handle_), FILE_CURRENT, "query the position of", Path_);
}

void TFile::SeekToStart() {
  MovePointer(Win(Handle_), FILE_BEGIN, "seek", Path_);
}

std::uint64_t TFile::Size() {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(Win(Handle_), &size)) RaiseLastWindowsError("query the size of", Path_);
  return static_cast<std::uint64_t>(size.QuadPart);
}

TFileId TFile::Id() {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(Win(Handle_), &info)) {
    RaiseLastWindowsError("query the identity of", Path_);
  }
  return IdOf(info);
}

void TFile::Close() {
  HANDLE handle = Win(std::exchange(Handle_, -1));
  if (!::CloseHandle(handle)) RaiseLastWindowsError("close", Path_);
}

// ---- Paths ----

bool IsExistingDirectory(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return attributes & FILE_ATTRIBUTE_DIRECTORY;
  BY_HANDLE_FILE_INFORMATION info;
  return InformationOf(path, info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string AbsoluteDirectoryPath(const std::string& path) {
  std::string full(MAX_PATH, '\0');
  for (;;) {
    const DWORD length =
        ::GetFullPathNameA(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) RaiseLastWindowsError("make absolute", path);
    if (length < full.size()) {
      full.resize(length);
      break;
    }
    full.resize(length);
  }
  if (!full.ends_with('\\')) full += '\\';
  return full;
}

char PathSeparator() {
  return '\\';
}

// ---- Console ----

// Lines go to the standard handles with WriteFile, past the C runtime, so
// that no CR is put in front of LF.
void WriteLine(std::string_view text) {
  std::string line(text);
  line += '\n';
  WriteAll(::GetStdHandle(STD_OUTPUT_HANDLE),
           std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()),
           "standard output");
}

void WriteError(std::string_view text) {
  HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
  std::size_t done = 0;
  while (done < text.size()) {
    DWORD moved = 0;
    const auto piece = static_cast<DWORD>(std::min(text.size() - done, kMaxTransfer));
    if (!::WriteFile(handle, text.data() + done, piece, &moved, nullptr) || moved == 0) return;
    done += moved;
  }
}

// ---- Process ----

void InitProcess() {
  // No dialog box for a drive without a medium: the open just fails.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // Whatever still writes through the C runtime writes bytes as they are.
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
}

unsigned OnlineCores() {
  DWORD_PTR process = 0, system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
    return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process)));
  }
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  return std::max<unsigned>(1, info.dwNumberOfProcessors);
}

}  // namespace arkwell::platform
