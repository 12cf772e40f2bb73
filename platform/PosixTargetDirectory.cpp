// POSIX implementation of the target directory: openat/mkdirat relative to
// directory descriptors, O_NOFOLLOW at every level, temporaries made with
// O_EXCL and given their names with renameat2(RENAME_NOREPLACE), or link
// where the file system cannot do that, or rename when replacing.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/AsciiCase.h"
#include "platform/Errors.h"
#include "platform/HostTarget.h"
#include "platform/OwnedHandle.h"
#include "platform/PosixHost.h"
#include "platform/PosixTemporaries.h"
#include "platform/TargetDirectory.h"

namespace arkwell::platform {

class TDirectoryLevel {
 public:
  TDirectoryLevel(int fd, std::string path) : Handle_(fd), Path(std::move(path)) {}
  TDirectoryLevel(const TDirectoryLevel&) = delete;
  TDirectoryLevel& operator=(const TDirectoryLevel&) = delete;

  int Fd() const { return Descriptor(Handle_); }
  std::string PathOf(std::string_view name) const { return Path + '/' + std::string(name); }

 private:
  TOwnedHandle Handle_;

 public:
  const std::string Path;  // for messages
};

namespace {

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// ELOOP: the level is a symbolic link; ENOTDIR: it is something else.
bool IsBlocked(int code) {
  return code == ELOOP || code == ENOTDIR;
}

}  // namespace

// ---- The host's steps ----

namespace host {

std::string_view PathSeparators() {
  return "/";
}

unsigned long ProcessId() {
  return static_cast<unsigned long>(::getpid());
}

void MakeDirectory(const std::string& path, bool) {
  if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
    RaisePosixError("create the directory", path, errno);
  }
}

}  // namespace host

// ---- Names that may be one entry ----

std::uint64_t AliasHash(std::string_view name) {
  std::uint64_t hash = 14695981039346656037u;  // FNV-1a
  for (char c : name) {
    hash = (hash ^ static_cast<unsigned char>(FoldAsciiCase(c))) * 1099511628211u;
  }
  return hash;
}

// ---- Temporary file ----

void TTemporaryFile::Write(std::span<const std::uint8_t> data) {
  WriteAll(Descriptor(*Handle_), data, Path_);
}

void TTemporaryFile::Close() {
  if (!Handle_->Close()) RaisePosixError("close", Path_, errno);
}

TPlaceStatus TTemporaryFile::Place(bool replace) {
  const int dir = Directory_->Fd();
  const char* name = Leaf_.c_str();
  TTemporaryChange change;
  if (replace) {
    struct stat present;
    if (::fstatat(dir, name, &present, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISDIR(present.st_mode)) return TPlaceStatus::Directory;
      if (!S_ISREG(present.st_mode) && !S_ISLNK(present.st_mode)) return TPlaceStatus::Special;
    }
    if (::renameat(dir, Name_.c_str(), dir, name) != 0) {
      if (errno == EISDIR) return TPlaceStatus::Directory;
      RaisePosixError("rename to", Path_, errno);
    }
  } else if (RenameWithoutReplacing(dir, Name_.c_str(), name) != 0) {
    if (errno == EEXIST) return TPlaceStatus::Exists;
    if (errno != EINVAL && errno != ENOSYS) RaisePosixError("rename to", Path_, errno);
    // The file system cannot refuse to replace in a rename; a new link can.
    if (::linkat(dir, Name_.c_str(), dir, name, 0) != 0) {
      if (errno == EEXIST) return TPlaceStatus::Exists;
      RaisePosixError("link to", Path_, errno);
    }
    ::unlinkat(dir, Name_.c_str(), 0);
  }
  Placed_ = true;
  change.Gone(Name_);
  return TPlaceStatus::Placed;
}

void TTemporaryFile::Unplace() noexcept {
  struct stat present;
  if (::fstatat(Directory_->Fd(), Leaf_.c_str(), &present, AT_SYMLINK_NOFOLLOW) == 0 &&
      IdOf(present).SameAs(Id_)) {
    ::unlinkat(Directory_->Fd(), Leaf_.c_str(), 0);
  }
}

void TTemporaryFile::Dispose() noexcept {
  Handle_->Close();  // failures ignored: this is the clean-up
  if (Placed_) return;
  TTemporaryChange change;
  struct stat present;
  // Only the file this object made goes, not whatever took its name since.
  if (::fstatat(Directory_->Fd(), Name_.c_str(), &present, AT_SYMLINK_NOFOLLOW) == 0 &&
      IdOf(present).SameAs(Id_)) {
    ::unlinkat(Directory_->Fd(), Name_.c_str(), 0);
  }
  change.Gone(Name_);
}

// ---- Target directory ----

TTargetDirectory::TTargetDirectory(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    MakeDirectories(path);
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  if (fd < 0) RaisePosixError("open the target directory", path, errno);
  Root_ = std::make_shared<const TDirectoryLevel>(fd, path);
}

TLevelResult TTargetDirectory::OpenLevel(const TLevel& parent, const std::string& name) const {
  const int fd = ::openat(parent->Fd(), name.c_str(), kDirectoryFlags);
  if (fd >= 0) {
    return TLevelResult{TLevelStatus::Opened,
                        std::make_shared<const TDirectoryLevel>(fd, parent->PathOf(name))};
  }
  if (errno == ENOENT) return TLevelResult{TLevelStatus::Missing, nullptr};
  if (IsBlocked(errno)) return TLevelResult{TLevelStatus::Blocked, nullptr};
  RaisePosixError("open the directory", parent->PathOf(name), errno);
}

TLevelResult TTargetDirectory::MakeLevel(const TLevel& parent, const std::string& name) const {
  if (::mkdirat(parent->Fd(), name.c_str(), 0777) != 0 && errno != EEXIST) {
    RaisePosixError("create the directory", parent->PathOf(name), errno);
  }
  TLevelResult opened = OpenLevel(parent, name);
  if (opened.Status == TLevelStatus::Missing) {
    RaisePosixError("open the directory", parent->PathOf(name), ENOENT);
  }
  return opened;
}

TEntryKind TTargetDirectory::Look(const TLevel& parent, const std::string& name) const {
  struct stat present;
  if (::fstatat(parent->Fd(), name.c_str(), &present, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return TEntryKind::None;
    RaisePosixError("look up", parent->PathOf(name), errno);
  }
  if (S_ISDIR(present.st_mode)) return TEntryKind::Directory;
  if (S_ISREG(present.st_mode) || S_ISLNK(present.st_mode)) return TEntryKind::FileOrLink;
  return TEntryKind::Special;
}

TTemporaryFile TTargetDirectory::CreateTemporary(const TLevel& parent,
                                                 const std::string& leaf) const {
  for (;;) {
    std::string name = TemporaryName();
    TTemporaryChange change;
    const int fd = ::openat(parent->Fd(), name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;  // left by an earlier run of the same process id
      RaisePosixError("create", parent->PathOf(leaf), errno);
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      const int code = errno;
      ::close(fd);
      ::unlinkat(parent->Fd(), name.c_str(), 0);
      RaisePosixError("query the identity of", parent->PathOf(leaf), code);
    }
    change.Created(parent->Fd(), name, IdOf(st));
    return TTemporaryFile(TOwnedHandle(fd), parent, IdOf(st), std::move(name), leaf,
                          parent->PathOf(leaf));
  }
}

}  // namespace arkwell::platform
