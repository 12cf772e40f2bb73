// Windows implementation of the host layer, on the ANSI ("A") functions: names
// and paths are 8-bit strings in the system's code page.
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Errors.h"
#include "platform/HostConsole.h"
#include "platform/OwnedHandle.h"
#include "platform/Platform.h"
#include "platform/WindowsHost.h"
#include "platform/WindowsNames.h"

namespace arkwell::platform {

namespace {

std::uint64_t Join64(DWORD high, DWORD low) {
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

// The A functions take paths shorter than MAX_PATH. Longer ones, always the
// absolute disk paths of the walk, go to the W functions with the "\\?\"
// prefix (ExtendedPath), which lifts that limit.
bool NeedsExtendedPath(const std::string& path) {
  return path.size() >= MAX_PATH;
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

namespace {

// A search of the directory at diskPath, of any length, its entries handed
// out as the A functions give them.
class TSearch {
 public:
  TSearch() = default;
  TSearch(const TSearch&) = delete;
  TSearch& operator=(const TSearch&) = delete;
  ~TSearch() { Close(); }

  // Starts the search with its first entry in data.
  bool Start(const std::string& diskPath, WIN32_FIND_DATAA& data) {
    const std::string pattern = diskPath + "*.*";
    Wide_ = NeedsExtendedPath(pattern);
    if (!Wide_) {
      Handle_ = ::FindFirstFileA(pattern.c_str(), &data);
      return Handle_ != INVALID_HANDLE_VALUE;
    }
    WIN32_FIND_DATAW wide;
    Handle_ = ::FindFirstFileW(ExtendedPath(pattern).c_str(), &wide);
    if (Handle_ == INVALID_HANDLE_VALUE) return false;
    Narrow(wide, data);
    return true;
  }

  bool Next(WIN32_FIND_DATAA& data) {
    if (!Wide_) return ::FindNextFileA(Handle_, &data);
    WIN32_FIND_DATAW wide;
    if (!::FindNextFileW(Handle_, &wide)) return false;
    Narrow(wide, data);
    return true;
  }

  void Close() {
    if (Handle_ != INVALID_HANDLE_VALUE) ::FindClose(Handle_);
    Handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  static void Narrow(const WIN32_FIND_DATAW& wide, WIN32_FIND_DATAA& data) {
    data = WIN32_FIND_DATAA{};
    data.dwFileAttributes = wide.dwFileAttributes;
    data.nFileSizeHigh = wide.nFileSizeHigh;
    data.nFileSizeLow = wide.nFileSizeLow;
    data.dwReserved0 = wide.dwReserved0;
    ::WideCharToMultiByte(CP_ACP, 0, wide.cFileName, -1, data.cFileName, sizeof data.cFileName,
                          nullptr, nullptr);
  }

  HANDLE Handle_ = INVALID_HANDLE_VALUE;
  bool Wide_ = false;
};

// A symbolic link or a junction (also a volume mounted on a directory), not
// any other kind of reparse point.
bool IsLink(const WIN32_FIND_DATAA& data) {
  return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
         (data.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
          data.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
}

}  // namespace

struct TDirectoryOpener::THeld {
  std::string DiskPath;
};

struct TDirectoryListing::TState {
  TSearch Search;
  std::shared_ptr<const TDirectoryOpener::THeld> Opener;  // made once, while held
  WIN32_FIND_DATAA Data{};
  bool Pending = false;                // Data holds an entry not yet handed out
  std::vector<WIN32_FIND_DATAA> Rest;  // the entries not yet handed out, after Release
  std::size_t NextRest = 0;
  bool Released = false;
  bool Held = false;
  std::string DiskPath;
  std::string Name;  // in the parent listing
  TFileId Id;

  // Whether diskPath leads to this directory.
  bool IsAt(const std::string& diskPath) const {
    BY_HANDLE_FILE_INFORMATION info;
    return InformationOf(diskPath, info) && IdOf(info).SameAs(Id);
  }
};

TDirectoryListing::TDirectoryListing() : State_(std::make_unique<TState>()) {}

TDirectoryListing::~TDirectoryListing() = default;

bool TDirectoryListing::Open(const std::string& diskPath) {
  State_->DiskPath = diskPath;
  if (!State_->Search.Start(diskPath, State_->Data)) return false;
  State_->Pending = true;
  State_->Held = true;
  BY_HANDLE_FILE_INFORMATION info;
  if (InformationOf(diskPath, info)) State_->Id = IdOf(info);
  return true;
}

bool TDirectoryListing::OpenSubdirectory(const TDirectoryListing& parent, const TDirEntry& entry) {
  // The host has no search relative to a directory: the path is looked up.
  State_->Name = entry.Name;
  return Open(parent.State_->DiskPath + entry.Name + '\\');
}

bool TDirectoryListing::Next(TDirEntry& entry) {
  if (State_->Released) {
    if (State_->NextRest == State_->Rest.size()) return false;
    State_->Data = State_->Rest[State_->NextRest++];
  } else if (!State_->Pending && !State_->Search.Next(State_->Data)) {
    return false;
  }
  State_->Pending = false;
  const WIN32_FIND_DATAA& data = State_->Data;
  entry = TDirEntry{};
  entry.Name = data.cFileName;
  entry.IsDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  entry.IsRegularFile = !entry.IsDirectory;
  entry.IsLink = IsLink(data);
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

const std::string& TDirectoryListing::DiskPath() const {
  return State_->DiskPath;
}

std::optional<TFile> TDirectoryListing::OpenFileForRead(const TDirEntry& entry,
                                                        TOpenFailure& failure) const {
  // The host has no open relative to a directory; the device check of
  // TFile::OpenForRead still applies.
  if (!entry.IsRegularFile) {
    failure = TOpenFailure::NotRegularFile();
    return std::nullopt;
  }
  if (!State_->Held) {
    failure = TOpenFailure{WindowsErrorText(ERROR_INVALID_HANDLE), ERROR_INVALID_HANDLE};
    return std::nullopt;
  }
  return TFile::OpenForRead(State_->DiskPath + entry.Name, failure);
}

std::optional<TDirectoryOpener> TDirectoryListing::Opener() {
  if (!State_->Held) return std::nullopt;
  if (!State_->Opener) {
    auto held = std::make_shared<TDirectoryOpener::THeld>();
    held->DiskPath = State_->DiskPath;
    State_->Opener = std::move(held);
  }
  return TDirectoryOpener(State_->Opener);
}

std::optional<TFile> TDirectoryOpener::OpenFileForRead(const TDirEntry& entry,
                                                       TOpenFailure& failure) const {
  // As the listing does: by path, the device check of TFile::OpenForRead
  // applying.
  if (!entry.IsRegularFile) {
    failure = TOpenFailure::NotRegularFile();
    return std::nullopt;
  }
  return TFile::OpenForRead(Held_->DiskPath + entry.Name, failure);
}

const std::string& TDirectoryOpener::DiskPath() const {
  return Held_->DiskPath;
}

void TDirectoryListing::Release() {
  State_->Opener.reset();
  if (!State_->Released) {
    if (State_->Pending) State_->Rest.push_back(State_->Data);
    State_->Pending = false;
    WIN32_FIND_DATAA data;
    while (State_->Search.Next(data)) State_->Rest.push_back(data);
    State_->Search.Close();
    State_->Released = true;
  }
  State_->Held = false;
  // Only held listings keep their path: along a deep walk the paths of all
  // levels together would grow with the square of the depth.
  std::string().swap(State_->DiskPath);
}

bool TDirectoryListing::Held() const {
  return State_->Held;
}

bool TDirectoryListing::ReacquireAsParentOf(const TDirectoryListing& child) {
  const std::string& below = child.State_->DiskPath;
  std::string path = below.substr(0, below.size() - child.State_->Name.size() - 1);
  if (!State_->IsAt(path)) return false;
  State_->DiskPath = std::move(path);
  State_->Held = true;
  return true;
}

bool TDirectoryListing::ReacquireFrom(const TDirectoryListing& parent) {
  std::string path = parent.State_->DiskPath + State_->Name + '\\';
  if (!State_->IsAt(path)) return false;
  State_->DiskPath = std::move(path);
  State_->Held = true;
  return true;
}

// ---- Files ----

std::optional<TFile> TFile::OpenForRead(const std::string& path, TOpenFailure& failure) {
  HANDLE handle =
      OpenExisting(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_ATTRIBUTE_NORMAL);
  if (handle == INVALID_HANDLE_VALUE) {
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
  const std::string directory =
      separator == std::string::npos ? "." : besidePath.substr(0, separator + 1);
  char name[MAX_PATH];
  HANDLE handle = INVALID_HANDLE_VALUE;
  // Removed by the system when its last handle closes, however the process ends.
  if (::GetTempFileNameA(directory.c_str(), "ark", 0, name) != 0) {
    handle = ::CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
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
  return TFile(Owned(handle), name);
}

void TFile::Read(std::span<std::uint8_t> data) {
  ReadAll(Win(*Handle_), data, std::nullopt, Path_);
}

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

std::string HostNameFault(std::string_view name) {
  return WindowsNameFault(name);
}

// CharUpperBuffA folds by the ANSI code page, the one names are held in.
// Names are far shorter than its 32-bit count.
void FoldNameCase(std::string& name) {
  ::CharUpperBuffA(name.data(), static_cast<DWORD>(name.size()));
}

// ---- Console ----

namespace {

// Set by EndQuietlyWhenOutputReaderGoes.
std::atomic<bool> QuietWhenReaderGoes{false};

}  // namespace

namespace host {

// The standard handles are written with WriteFile, past the C runtime: bytes
// as they are, binary whatever the runtime's mode, so that no CR is put in
// front of LF.
void WriteStandardOutput(std::span<const std::uint8_t> data) {
  try {
    WriteAll(::GetStdHandle(STD_OUTPUT_HANDLE), data, "standard output");
  } catch (const EInOutError& error) {
    const bool readerGone = error.Code() == ERROR_NO_DATA || error.Code() == ERROR_BROKEN_PIPE;
    if (readerGone && QuietWhenReaderGoes.load()) ::ExitProcess(1);
    throw;
  }
}

bool StandardOutputIsTerminal() {
  return ::GetFileType(::GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_CHAR;
}

void WriteStandardError(std::string_view text) {
  try {
    WriteAll(::GetStdHandle(STD_ERROR_HANDLE),
             std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
             "standard error");
  } catch (const EInOutError&) {
    // Nowhere left to report it.
  }
}

}  // namespace host

// ---- Process ----

namespace {

bool IsOpenHandle(HANDLE handle) {
  DWORD flags = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         ::GetHandleInformation(handle, &flags) != 0;
}

// A standard handle the process was started without, or one whose value names
// nothing open, which a file opened later could be given, and console lines
// with it. Each such one becomes the null device opened for reading only, on
// which every console write fails; if even that cannot be had, no handle.
void ReplaceMissingStandardHandles() {
  for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    if (IsOpenHandle(::GetStdHandle(which))) continue;
    HANDLE null = ::CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ::SetStdHandle(which, null != INVALID_HANDLE_VALUE ? null : nullptr);
  }
}

}  // namespace

void InitProcess() {
  // No dialog box for a drive without a medium: the open just fails.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // Whatever still writes through the C runtime writes bytes as they are. The
  // runtime has no descriptor for a missing handle, and must not be asked.
  if (IsOpenHandle(::GetStdHandle(STD_OUTPUT_HANDLE))) ::_setmode(::_fileno(stdout), _O_BINARY);
  if (IsOpenHandle(::GetStdHandle(STD_ERROR_HANDLE))) ::_setmode(::_fileno(stderr), _O_BINARY);
  ReplaceMissingStandardHandles();
}

void EndQuietlyWhenOutputReaderGoes() {
  QuietWhenReaderGoes.store(true);
}

// Large pages need a privilege few accounts hold: memory stays as it is.
void PrepareLargeMemory(std::span<std::uint8_t>) {}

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
