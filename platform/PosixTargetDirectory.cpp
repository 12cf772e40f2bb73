// POSIX implementation of the target directory: openat/mkdirat relative to
// directory descriptors, O_NOFOLLOW at every level. A file is written
// unnamed (O_TMPFILE) where the file system can, and linked to its name once
// complete, so that a process killed midway leaves nothing; elsewhere under
// a temporary name made with O_EXCL and renamed with
// renameat2(RENAME_NOREPLACE). Where a file system can neither refuse to
// replace in a rename nor link, the name is checked to be free and the file
// renamed to it.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>
#include <vector>

#include "platform/AsciiCase.h"
#include "platform/Errors.h"
#include "platform/HostTarget.h"
#include "platform/OwnedHandle.h"
#include "platform/PosixHost.h"
#include "platform/PosixTemporaries.h"
#include "platform/TargetDirectory.h"

namespace arkwell::platform {

namespace {

// The names that lead from the target to a level, for messages: each node
// keeps one name and the node above it, so that a path of any depth costs
// memory and time in proportion to its depth, and is joined only when a
// message needs it.
struct TPathNode {
  TPathNode(std::shared_ptr<const TPathNode> parent, std::string name)
      : Parent(std::move(parent)), Name(std::move(name)) {}
  TPathNode(const TPathNode&) = delete;
  TPathNode& operator=(const TPathNode&) = delete;
  // Lets go of the nodes above one at a time: a chain of 250,000 levels
  // must not be released by as many nested destructor calls.
  ~TPathNode() {
    std::shared_ptr<const TPathNode> above = std::move(Parent);
    while (above && above.use_count() == 1) {
      std::shared_ptr<const TPathNode> next = std::move(above->Parent);
      above = std::move(next);
    }
  }

  mutable std::shared_ptr<const TPathNode> Parent;  // empty for the target itself
  const std::string Name;                           // the target's path, for the target
};

std::string JoinedPath(const TPathNode& node) {
  std::vector<const TPathNode*> chain;
  std::size_t length = 0;
  for (const TPathNode* at = &node; at != nullptr; at = at->Parent.get()) {
    chain.push_back(at);
    length += at->Name.size() + 1;
  }
  std::string path;
  path.reserve(length);
  for (auto at = chain.rbegin(); at != chain.rend(); ++at) {
    if (!path.empty()) path += '/';
    path += (*at)->Name;
  }
  return path;
}

std::atomic<bool> RefuseUnnamed{false};
std::atomic<bool> RefuseExclusiveRename{false};
std::atomic<bool> RefuseLinks{false};

}  // namespace

class TDirectoryLevel {
 public:
  TDirectoryLevel(int fd, std::shared_ptr<const TPathNode> node, bool unnamedRefused)
      : Handle_(fd), Node_(std::move(node)), UnnamedRefused_(unnamedRefused) {}
  TDirectoryLevel(const TDirectoryLevel&) = delete;
  TDirectoryLevel& operator=(const TDirectoryLevel&) = delete;

  int Fd() const { return Descriptor(Handle_); }
  const std::shared_ptr<const TPathNode>& Node() const { return Node_; }
  std::string Path() const { return JoinedPath(*Node_); }
  std::string PathOf(std::string_view name) const { return Path() + '/' + std::string(name); }

  // Whether the file system here was found to refuse unnamed files: from
  // then on every file in this level, and in levels opened below it, is
  // named from the start.
  bool UnnamedRefused() const { return UnnamedRefused_.load(std::memory_order_relaxed); }
  void RefuseUnnamed() const { UnnamedRefused_.store(true, std::memory_order_relaxed); }

 private:
  TOwnedHandle Handle_;
  std::shared_ptr<const TPathNode> Node_;
  mutable std::atomic<bool> UnnamedRefused_;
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

namespace {

// ---- The calls whose refusals the file system decides ----
// Each answers as the file system does, or as one that refuses what
// SimulateRefusals asks would: -1 with errno set.

int OpenUnnamed(int dir) {
  if (RefuseUnnamed.load(std::memory_order_relaxed)) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return OpenUnnamedFile(dir);
}

int RenameExclusively(int dir, const char* from, const char* to) {
  if (RefuseExclusiveRename.load(std::memory_order_relaxed)) {
    errno = EINVAL;
    return -1;
  }
  return RenameWithoutReplacing(dir, from, to);
}

int LinkNamed(int dir, const char* from, const char* to) {
  if (RefuseLinks.load(std::memory_order_relaxed)) {
    errno = EPERM;
    return -1;
  }
  return ::linkat(dir, from, dir, to, 0);
}

int LinkUnnamed(int fd, int dir, const char* to) {
  if (RefuseLinks.load(std::memory_order_relaxed)) {
    errno = EPERM;
    return -1;
  }
  return LinkUnnamedFile(fd, dir, to);
}

// Errors that say the file system cannot do what was asked at all, not
// that something is wrong with this file.
bool ExclusiveRenameRefused(int code) {
  return code == EINVAL || code == ENOSYS;
}
bool LinksRefused(int code) {
  return code == EPERM;
}
bool UnnamedFilesRefused(int code) {
  return code == EOPNOTSUPP || code == EISDIR || code == EINVAL || code == ENOENT;
}

// What has the name, for Place with replace: a file, a link and nothing may
// be replaced.
std::optional<TPlaceStatus> ReplaceRefusal(int dir, const char* name) {
  struct stat present;
  if (::fstatat(dir, name, &present, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  if (S_ISDIR(present.st_mode)) return TPlaceStatus::Directory;
  if (!S_ISREG(present.st_mode) && !S_ISLNK(present.st_mode)) return TPlaceStatus::Special;
  return std::nullopt;
}

// Copies what was written to the unnamed file from into the named file to.
void CopyWritten(int from, int to, const std::string& path) {
  std::vector<std::uint8_t> piece(64 * 1024);
  std::uint64_t offset = 0;
  for (;;) {
    const ssize_t got = ::pread(from, piece.data(), piece.size(), static_cast<off_t>(offset));
    if (got < 0) RaisePosixError("read back", path, errno);
    if (got == 0) return;
    WriteAll(to, std::span(piece.data(), static_cast<std::size_t>(got)), path);
    offset += static_cast<std::uint64_t>(got);
  }
}

// Creates a new file under a temporary name in dir, recorded for the clean-up
// on an interrupt, and returns its descriptor; name and id say which it is.
// path is the member's, for messages.
int CreateNamedFile(int dir, const std::string& path, std::string& name, TFileId& id) {
  for (;;) {
    name = TemporaryName();
    TTemporaryChange change;
    const int fd = ::openat(dir, name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;  // left by an earlier run of the same process id
      RaisePosixError("create", path, errno);
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      const int code = errno;
      ::close(fd);
      ::unlinkat(dir, name.c_str(), 0);
      RaisePosixError("query the identity of", path, code);
    }
    id = IdOf(st);
    change.Created(dir, name, id);
    return fd;
  }
}

}  // namespace

void SimulateRefusals(const TFileSystemRefusals& refusals) {
  RefuseUnnamed.store(refusals.UnnamedFiles);
  RefuseExclusiveRename.store(refusals.ExclusiveRename);
  RefuseLinks.store(refusals.Links);
}

// ---- Names that may be one entry ----

std::uint64_t AliasHash(std::string_view name) {
  return AliasHashAfter(14695981039346656037u, name);  // FNV-1a's offset basis
}

std::uint64_t AliasHashAfter(std::uint64_t prefix, std::string_view more) {
  std::uint64_t hash = prefix;  // FNV-1a
  for (char c : more) {
    hash = (hash ^ static_cast<unsigned char>(FoldAsciiCase(c))) * 1099511628211u;
  }
  return hash;
}

// ---- Temporary file ----

void TTemporaryFile::Write(std::span<const std::uint8_t> data) {
  WriteAll(Descriptor(*Handle_), data, Path_);
}

void TTemporaryFile::Close() {
  // An unnamed file stays open until Place links it: there is no other way
  // to reach it.
  if (Name_.empty()) return;
  if (!Handle_->Close()) RaisePosixError("close", Path_, errno);
}

TPlaceStatus TTemporaryFile::Place(bool replace) {
  if (Name_.empty()) {
    const std::optional<TPlaceStatus> placed = PlaceUnnamed(replace);
    if (placed) return *placed;
    // The file system refused the link: the file is given a name after all.
    Directory_->RefuseUnnamed();
    GiveName();
  }
  const int dir = Directory_->Fd();
  const char* name = Leaf_.c_str();
  TTemporaryChange change;
  if (replace) {
    if (std::optional<TPlaceStatus> refusal = ReplaceRefusal(dir, name)) return *refusal;
    if (::renameat(dir, Name_.c_str(), dir, name) != 0) {
      if (errno == EISDIR) return TPlaceStatus::Directory;
      RaisePosixError("rename to", Path_, errno);
    }
  } else if (RenameExclusively(dir, Name_.c_str(), name) != 0) {
    if (errno == EEXIST) return TPlaceStatus::Exists;
    if (!ExclusiveRenameRefused(errno)) RaisePosixError("rename to", Path_, errno);
    // The file system cannot refuse to replace in a rename; a new link can.
    if (LinkNamed(dir, Name_.c_str(), name) == 0) {
      ::unlinkat(dir, Name_.c_str(), 0);
    } else {
      if (errno == EEXIST) return TPlaceStatus::Exists;
      if (!LinksRefused(errno)) RaisePosixError("link to", Path_, errno);
      // Neither (FAT, some FUSE file systems): the name is checked to be
      // free, then the file renamed to it. An entry made in between is
      // replaced by the rename, never opened or written through.
      struct stat present;
      if (::fstatat(dir, name, &present, AT_SYMLINK_NOFOLLOW) == 0) return TPlaceStatus::Exists;
      if (errno != ENOENT) RaisePosixError("look up", Path_, errno);
      if (::renameat(dir, Name_.c_str(), dir, name) != 0)
        RaisePosixError("rename to", Path_, errno);
    }
  }
  Placed_ = true;
  change.Gone(Name_);
  return TPlaceStatus::Placed;
}

std::optional<TPlaceStatus> TTemporaryFile::PlaceUnnamed(bool replace) {
  const int fd = Descriptor(*Handle_);
  const int dir = Directory_->Fd();
  const char* name = Leaf_.c_str();
  if (!replace) {
    if (LinkUnnamed(fd, dir, name) != 0) {
      if (errno == EEXIST) return TPlaceStatus::Exists;
      if (LinksRefused(errno)) return std::nullopt;
      RaisePosixError("link to", Path_, errno);
    }
  } else {
    if (std::optional<TPlaceStatus> refusal = ReplaceRefusal(dir, name)) return *refusal;
    // A link can only make a new name: the file gets a temporary one, which
    // then replaces the old entry in one rename.
    TTemporaryChange change;
    std::string temporary;
    for (;;) {
      temporary = TemporaryName();
      if (LinkUnnamed(fd, dir, temporary.c_str()) == 0) break;
      if (errno == EEXIST) continue;  // left by an earlier run of the same process id
      if (LinksRefused(errno)) return std::nullopt;
      RaisePosixError("link to", Path_, errno);
    }
    change.Created(dir, temporary, Id_);
    if (::renameat(dir, temporary.c_str(), dir, name) != 0) {
      const int code = errno;
      ::unlinkat(dir, temporary.c_str(), 0);
      change.Gone(temporary);
      if (code == EISDIR) return TPlaceStatus::Directory;
      RaisePosixError("rename to", Path_, code);
    }
    change.Gone(temporary);
  }
  Placed_ = true;
  if (!Handle_->Close()) {
    const int code = errno;
    Unplace();
    RaisePosixError("close", Path_, code);
  }
  return TPlaceStatus::Placed;
}

void TTemporaryFile::GiveName() {
  std::string name;
  TFileId id;
  const int fd = CreateNamedFile(Directory_->Fd(), Path_, name, id);
  // From here on the named file is the one to clean up if anything fails.
  TOwnedHandle unnamed = std::move(*Handle_);
  *Handle_ = TOwnedHandle(fd);
  Id_ = id;
  Name_ = std::move(name);
  CopyWritten(Descriptor(unnamed), fd, Path_);
  if (!Handle_->Close()) RaisePosixError("close", Path_, errno);
}

void TTemporaryFile::Unplace() noexcept {
  struct stat present;
  if (::fstatat(Directory_->Fd(), Leaf_.c_str(), &present, AT_SYMLINK_NOFOLLOW) == 0 &&
      IdOf(present).SameAs(Id_)) {
    ::unlinkat(Directory_->Fd(), Leaf_.c_str(), 0);
  }
}

void TTemporaryFile::Dispose() noexcept {
  Handle_->Close();                      // failures ignored: this is the clean-up
  if (Placed_ || Name_.empty()) return;  // an unnamed file went with its descriptor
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
  Root_ = std::make_shared<const TDirectoryLevel>(
      fd, std::make_shared<const TPathNode>(nullptr, path), false);
}

TLevelResult TTargetDirectory::OpenLevel(const TLevel& parent, const std::string& name) const {
  const int fd = ::openat(parent->Fd(), name.c_str(), kDirectoryFlags);
  if (fd >= 0) {
    return TLevelResult{
        TLevelStatus::Opened,
        std::make_shared<const TDirectoryLevel>(
            fd, std::make_shared<const TPathNode>(parent->Node(), name), parent->UnnamedRefused())};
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
  std::string path = parent->PathOf(leaf);
  if (!parent->UnnamedRefused()) {
    const int fd = OpenUnnamed(parent->Fd());
    if (fd >= 0) {
      struct stat st;
      if (::fstat(fd, &st) != 0) {
        const int code = errno;
        ::close(fd);
        RaisePosixError("query the identity of", path, code);
      }
      return TTemporaryFile(TOwnedHandle(fd), parent, IdOf(st), std::string(), leaf,
                            std::move(path));
    }
    if (!UnnamedFilesRefused(errno)) RaisePosixError("create", path, errno);
    parent->RefuseUnnamed();
  }
  std::string name;
  TFileId id;
  const int fd = CreateNamedFile(parent->Fd(), path, name, id);
  return TTemporaryFile(TOwnedHandle(fd), parent, id, std::move(name), leaf, std::move(path));
}

}  // namespace arkwell::platform
