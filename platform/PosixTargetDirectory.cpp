// POSIX implementation of the target directory: openat/mkdirat relative to
// directory descriptors, O_NOFOLLOW at every level, O_EXCL for the file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/Errors.h"
#include "platform/TargetDirectory.h"

namespace arkwell::platform {

namespace {

// The one place where an OS error becomes our error type.
[[noreturn]] void RaiseOsError(const char* operation, const std::string& path, int code) {
  throw EInOutError(operation, path, code, std::generic_category().message(code));
}

int Fd(std::intptr_t handle) {
  return static_cast<int>(handle);
}

TFileId IdOf(const struct stat& st) {
  return TFileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                 true};
}

// A descriptor closed when it goes out of scope unless released.
class TOwnedFd {
 public:
  explicit TOwnedFd(int fd = -1) : Fd_(fd) {}
  ~TOwnedFd() {
    if (Fd_ >= 0) ::close(Fd_);
  }
  TOwnedFd(const TOwnedFd&) = delete;
  TOwnedFd& operator=(const TOwnedFd&) = delete;
  TOwnedFd& operator=(TOwnedFd&& other) noexcept {
    std::swap(Fd_, other.Fd_);
    return *this;
  }

  int Get() const { return Fd_; }
  int Release() { return std::exchange(Fd_, -1); }

 private:
  int Fd_;
};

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
      RaiseOsError("create the directory", shown, errno);
    }
    fd = ::openat(dir, name.c_str(), kDirectoryFlags);
  }
  if (fd >= 0) return fd;
  if (IsBlocked(errno)) return -1;
  RaiseOsError("open the directory", shown, errno);
}

// mkdir -p for the target itself; links in the user's path are followed.
void MakeDirectories(const std::string& path) {
  for (std::size_t end = path.find('/', 1); end != std::string::npos;
       end = path.find('/', end + 1)) {
    std::string prefix = path.substr(0, end);
    if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
      RaiseOsError("create the directory", prefix, errno);
    }
  }
  if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
    RaiseOsError("create the directory", path, errno);
  }
}

}  // namespace

// ---- Output file ----

void TOutputFile::CloseHandles() {
  if (Handle_ >= 0) ::close(Fd(std::exchange(Handle_, -1)));
  if (Parent_ >= 0) ::close(Fd(std::exchange(Parent_, -1)));
}

void TOutputFile::Write(std::span<const std::uint8_t> data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(Fd(Handle_), data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseOsError("write", Path_, errno);
    }
    if (n == 0) {
      throw EInOutError("write", Path_, EInOutError::kShortTransferCode, "short write");
    }
    done += static_cast<std::size_t>(n);
  }
}

void TOutputFile::Close() {
  // The parent stays open after a failed close, for Discard.
  if (::close(Fd(std::exchange(Handle_, -1))) != 0) RaiseOsError("close", Path_, errno);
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
  if (fd < 0) RaiseOsError("open the target directory", path, errno);
  Handle_ = fd;
}

TTargetDirectory::~TTargetDirectory() {
  ::close(Fd(Handle_));
}

TCreateResult TTargetDirectory::CreateNewFile(std::span<const std::string> levels) {
  std::string shown = Path_;
  TOwnedFd level(::fcntl(Fd(Handle_), F_DUPFD_CLOEXEC, 0));
  if (level.Get() < 0) RaiseOsError("open the directory", shown, errno);
  for (std::size_t i = 0; i + 1 < levels.size(); ++i) {
    shown += '/';
    shown += levels[i];
    TOwnedFd next(OpenLevel(level.Get(), levels[i], shown));
    if (next.Get() < 0) return TCreateResult{TCreateStatus::Blocked, std::nullopt, i};
    level = std::move(next);
  }
  shown += '/';
  shown += levels.back();
  TOwnedFd fd(::openat(level.Get(), levels.back().c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666));
  if (fd.Get() < 0) {
    if (errno == EEXIST) return TCreateResult{TCreateStatus::Exists, std::nullopt, 0};
    RaiseOsError("create", shown, errno);
  }
  struct stat st;
  if (::fstat(fd.Get(), &st) != 0) RaiseOsError("query the identity of", shown, errno);
  TOutputFile file(fd.Release(), level.Release(), IdOf(st), levels.back(), shown);
  return TCreateResult{TCreateStatus::Created, std::move(file), 0};
}

}  // namespace arkwell::platform
