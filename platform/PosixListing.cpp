// Directory listings on POSIX hosts.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "platform/File.h"
#include "platform/Listing.h"
#include "platform/OwnedHandle.h"
#include "platform/PosixHost.h"

namespace arkwell::platform {

namespace {

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC;

// Opens name in directory as a directory, links followed, when it is the one
// with id. -1 otherwise.
int OpenDirectoryWithId(int directory, const char* name, const TFileId& id) {
  int fd = ::openat(directory, name, kDirectoryFlags);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !IdOf(st).SameAs(id)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

struct TDirectoryOpener::THeld {
  int Fd = -1;  // a descriptor of the directory of the opener's own
  std::string DiskPath;

  ~THeld() {
    if (Fd >= 0) ::close(Fd);
  }
};

struct TDirectoryListing::TState {
  DIR* Dir = nullptr;  // the enumeration, until Release
  int Fd = -1;         // the directory while held: Dir's descriptor, or one reopened
  std::shared_ptr<const TDirectoryOpener::THeld> Opener;  // made once, while held
  std::vector<std::string> Rest;  // the names not yet delivered, after Release
  std::size_t NextRest = 0;
  std::string DiskPath;
  std::string Name;  // in the parent listing
  TFileId Id;

  // Starts the enumeration on fd, which is taken over also on failure.
  bool Start(int fd) {
    if (fd < 0) return false;
    Dir = ::fdopendir(fd);
    if (Dir == nullptr) {
      ::close(fd);
      return false;
    }
    Fd = fd;
    struct stat st;
    if (::fstat(Fd, &st) == 0) Id = IdOf(st);
    return true;
  }
};

TDirectoryListing::TDirectoryListing() : State_(std::make_unique<TState>()) {}

TDirectoryListing::~TDirectoryListing() {
  if (State_->Dir != nullptr) {
    ::closedir(State_->Dir);
  } else if (State_->Fd >= 0) {
    ::close(State_->Fd);
  }
}

bool TDirectoryListing::Open(const std::string& diskPath) {
  State_->DiskPath = diskPath;
  return State_->Start(::open(diskPath.c_str(), kDirectoryFlags));
}

bool TDirectoryListing::OpenSubdirectory(const TDirectoryListing& parent, const TDirEntry& entry) {
  State_->DiskPath = parent.State_->DiskPath + entry.Name + '/';
  State_->Name = entry.Name;
  return State_->Start(::openat(parent.State_->Fd, entry.Name.c_str(), kDirectoryFlags));
}

bool TDirectoryListing::Next(TDirEntry& entry) {
  const char* name = nullptr;
  if (State_->Dir != nullptr) {
    const dirent* item = ::readdir(State_->Dir);
    if (item == nullptr) return false;
    name = item->d_name;
  } else {
    if (State_->NextRest == State_->Rest.size()) return false;
    name = State_->Rest[State_->NextRest++].c_str();
  }
  entry = TDirEntry{};
  entry.Name = name;
  // The entry itself first: for anything but a link that is all there is to
  // know, at the cost of one call as before.
  struct stat st;
  if (::fstatat(State_->Fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return true;
  entry.IsLink = S_ISLNK(st.st_mode);
  if (entry.IsLink && ::fstatat(State_->Fd, name, &st, 0) != 0) return true;
  entry.IsDirectory = S_ISDIR(st.st_mode);
  entry.IsRegularFile = S_ISREG(st.st_mode);
  entry.Size = static_cast<std::uint64_t>(st.st_size);
  entry.Id = IdOf(st);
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
  // The listing's look stands in for the one before the open, and the name is
  // looked up in the open directory rather than along the whole path again.
  if (!entry.IsRegularFile) {
    failure = TOpenFailure::NotRegularFile();
    return std::nullopt;
  }
  if (State_->Fd < 0) {
    failure = SystemFailure(EBADF);
    return std::nullopt;
  }
  int fd = OpenRegularFile(State_->Fd, entry.Name.c_str(), failure);
  if (fd < 0) return std::nullopt;
  return TFile(TOwnedHandle(fd), State_->DiskPath + entry.Name);
}

std::optional<TDirectoryOpener> TDirectoryListing::Opener() {
  if (State_->Fd < 0) return std::nullopt;
  if (!State_->Opener) {
    auto held = std::make_shared<TDirectoryOpener::THeld>();
    held->Fd = ::fcntl(State_->Fd, F_DUPFD_CLOEXEC, 0);
    if (held->Fd < 0) return std::nullopt;
    held->DiskPath = State_->DiskPath;
    State_->Opener = std::move(held);
  }
  return TDirectoryOpener(State_->Opener);
}

std::optional<TFile> TDirectoryOpener::OpenFileForRead(const TDirEntry& entry,
                                                       TOpenFailure& failure) const {
  if (!entry.IsRegularFile) {
    failure = TOpenFailure::NotRegularFile();
    return std::nullopt;
  }
  int fd = OpenRegularFile(Held_->Fd, entry.Name.c_str(), failure);
  if (fd < 0) return std::nullopt;
  return TFile(TOwnedHandle(fd), Held_->DiskPath + entry.Name);
}

const std::string& TDirectoryOpener::DiskPath() const {
  return Held_->DiskPath;
}

void TDirectoryListing::Release() {
  State_->Opener.reset();
  if (State_->Dir != nullptr) {
    while (const dirent* item = ::readdir(State_->Dir)) State_->Rest.emplace_back(item->d_name);
    ::closedir(State_->Dir);
    State_->Dir = nullptr;
  } else if (State_->Fd >= 0) {
    ::close(State_->Fd);
  }
  State_->Fd = -1;
  // Only held listings keep their path: along a deep walk the paths of all
  // levels together would grow with the square of the depth.
  std::string().swap(State_->DiskPath);
}

bool TDirectoryListing::Held() const {
  return State_->Fd >= 0;
}

bool TDirectoryListing::ReacquireAsParentOf(const TDirectoryListing& child) {
  State_->Fd = OpenDirectoryWithId(child.State_->Fd, "..", State_->Id);
  if (State_->Fd < 0) return false;
  const std::string& below = child.State_->DiskPath;
  State_->DiskPath = below.substr(0, below.size() - child.State_->Name.size() - 1);
  return true;
}

bool TDirectoryListing::ReacquireFrom(const TDirectoryListing& parent) {
  State_->Fd = OpenDirectoryWithId(parent.State_->Fd, State_->Name.c_str(), State_->Id);
  if (State_->Fd < 0) return false;
  State_->DiskPath = parent.State_->DiskPath + State_->Name + '/';
  return true;
}

}  // namespace arkwell::platform
