// POSIX implementation of the target directory: openat/mkdirat relative to
// directory descriptors, O_NOFOLLOW at every level, O_EXCL for the file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/Errors.h"
#include "platform/PosixHost.h"
#include "platform/TargetDirectory.h"

namespace arkwell::platform {

namespace {

int Fd(std::intptr_t handle) {
  return static_cast<int>(handle);
}

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// ELOOP: the level is a symbolic link; ENOTDIR: it is something else.
bool IsBlocked(int code) {
  return code == ELOOP || code == ENOTDIR;
}

// Opens the directory name below dir, making it when it is missing. -1 when
// something other than a plain directory is in the way.
int OpenLevel(int dir, const std::string& name, const std::string& shown) {
  int fd = ::openat(dir, name.c_str(), kDirectoryFlags);
  if (fd < 0 && errno == ENOENT) {
    if (::mkdirat(dir, name.c_str(), 0777) != 0 && errno != EEXIST) {
      RaisePosixError("create the directory", shown, errno);
    }
    fd = ::openat(dir, name.c_str(), kDirectoryFlags);
  }
  if (fd >= 0) return fd;
  if (IsBlocked(errno)) return -1;
  RaisePosixError("open the directory", shown, errno);
}

// mkdir -p for the target itself; links in the user's path are followed.
void MakeDirectories(const std::string& path) {
  for (std::size_t end = path.find('/', 1); end != std::string::npos;
       end = path.find('/', end + 1)) {
    std::string prefix = path.substr(0, end);
    if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
      RaisePosixError("create the directory", prefix, errno);
    }
  }
  if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
    RaisePosixError("create the directory", path, errno);
  }
}

}  // namespace

// ---- Output file ----

void TOutputFile::CloseHandles() {
  if (Handle_ >= 0) ::close(Fd(std::exchange(Handle_, -1)));
  if (Parent_ >= 0) ::close(Fd(std::exchange(Parent_, -1)));
}

void TOutputFile::Write(std::span<const std::uint8_t> data) {
  WriteAll(Fd(Handle_), data, Path_);
}

void TOutputFile::Close() {
  // The parent stays open after a failed close, for Discard.
  if (::close(Fd(std::exchange(Handle_, -1))) != 0) RaisePosixError("close", Path_, errno);
  CloseHandles();
}

void TOutputFile::Discard() {
  if (Handle_ >= 0) ::close(Fd(std::exchange(Handle_, -1)));
  struct stat present;
  // Only the file this object made goes, not whatever took its name since.
  if (Parent_ >= 0 && ::fstatat(Fd(Parent_), Leaf_.c_str(), &present, AT_SYMLINK_NOFOLLOW) == 0 &&
      IdOf(present).SameAs(Id_)) {
    ::unlinkat(Fd(Parent_), Leaf_.c_str(), 0);
  }
  CloseHandles();
}

// ---- Target directory ----

TTargetDirectory::TTargetDirectory(const std::string& path) : Handle_(-1), Path_(path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    MakeDirectories(path);
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  if (fd < 0) RaisePosixError("open the target directory", path, errno);
  Handle_ = fd;
}

TTargetDirectory::~TTargetDirectory() {
  ::close(Fd(Handle_));
}

TCreateResult TTargetDirectory::CreateNewFile(std::span<const std::string> levels) {
  std::string shown = Path_;
  TOwnedHandle level(::fcntl(Fd(Handle_), F_DUPFD_CLOEXEC, 0));
  if (!level.Valid()) RaisePosixError("open the directory", shown, errno);
  for (std::size_t i = 0; i + 1 < levels.size(); ++i) {
    shown += '/';
    shown += levels[i];
    TOwnedHandle next(OpenLevel(Descriptor(level), levels[i], shown));
    if (!next.Valid()) return TCreateResult{TCreateStatus::Blocked, std::nullopt, i};
    level = std::move(next);
  }
  shown += '/';
  shown += levels.back();
  TOwnedHandle fd(::openat(Descriptor(level), levels.back().c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666));
  if (!fd.Valid()) {
    if (errno == EEXIST) return TCreateResult{TCreateStatus::Exists, std::nullopt, 0};
    RaisePosixError("create", shown, errno);
  }
  struct stat st;
  if (::fstat(Descriptor(fd), &st) != 0) RaisePosixError("query the identity of", shown, errno);
  TOutputFile file(fd.Release(), level.Release(), IdOf(st), levels.back(), shown);
  return TCreateResult{TCreateStatus::Created, std::move(file), 0};
}

}  // namespace arkwell::platform
