// Directory listings on Windows hosts, on the ANSI ("A") functions: names
// and paths are 8-bit strings in the system's code page.
#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/File.h"
#include "platform/Listing.h"
#include "platform/OwnedHandle.h"
#include "platform/WindowsHost.h"

namespace arkwell::platform {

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

}  // namespace arkwell::platform
