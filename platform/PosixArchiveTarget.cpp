// POSIX implementation of the archive target: symbolic links at the path
// resolved by hand, the temporary made with O_EXCL next to what they lead to,
// recorded for the signal thread (PosixTemporaries.cpp), and given the
// archive's name with renameat.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "platform/ArchiveTarget.h"
#include "platform/HostTarget.h"
#include "platform/OwnedHandle.h"
#include "platform/PosixHost.h"
#include "platform/PosixTemporaries.h"
#include "platform/TargetDirectory.h"

namespace arkwell::platform {

struct TArchiveTarget::TState {
  TOwnedHandle Directory;  // where the temporary and the archive's name are
  std::string Temporary;   // the temporary's name there
  std::string Leaf;        // the archive's name there
  std::string Path;        // the archive's path as given, for messages
};

namespace {

// Links followed at most, as the kernel's own limit on a path (ELOOP).
constexpr int kLinkHops = 40;

// The directory part of path, with its separator ("" for a bare name).
std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Follows symbolic links at path itself (not within its directories, which
// the opens follow anyway) until it leads to something that is no link, or
// to nothing. Empty when a link cannot be read or there are too many.
std::optional<std::string> FollowLinks(std::string path, struct stat& st, bool& exists) {
  for (int hop = 0; hop <= kLinkHops; ++hop) {
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno != ENOENT) return std::nullopt;
      exists = false;
      return path;
    }
    if (!S_ISLNK(st.st_mode)) {
      exists = true;
      return path;
    }
    std::vector<char> target(static_cast<std::size_t>(st.st_size) + 1);
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return std::nullopt;
    const std::string leadsTo(target.data(), static_cast<std::size_t>(length));
    path = leadsTo.starts_with('/') ? leadsTo : DirectoryOf(path) + leadsTo;
  }
  return std::nullopt;
}

}  // namespace

TArchiveTarget::TArchiveTarget(std::unique_ptr<TState> state, TFile file, TFileId written,
                               TFileId previous)
    : State_(std::move(state)),
      File_(std::move(file)),
      WrittenId_(written),
      PreviousId_(previous) {}

TArchiveTarget::TArchiveTarget(TArchiveTarget&& other) noexcept
    : State_(std::move(other.State_)),
      File_(std::move(other.File_)),
      WrittenId_(other.WrittenId_),
      PreviousId_(other.PreviousId_),
      Finished_(other.Finished_) {
  other.Finished_ = true;
}

std::optional<TArchiveTarget> TArchiveTarget::Create(const std::string& path) {
  RemoveTemporariesOnInterrupt();
  struct stat previous {};
  bool exists = false;
  const std::optional<std::string> resolved = FollowLinks(path, previous, exists);
  if (!resolved) return std::nullopt;
  if (exists && S_ISDIR(previous.st_mode)) return std::nullopt;
  if (exists && !S_ISREG(previous.st_mode)) {
    // Written in place, as a create always did.
    const int fd = ::open(resolved->c_str(), O_RDWR | O_TRUNC | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    return TArchiveTarget(nullptr, TFile(TOwnedHandle(fd), path), IdOf(previous), TFileId{});
  }
  // The file there must be one that could be written, as the truncate that
  // replaced it in place needed.
  if (exists) {
    const int probe = ::open(resolved->c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (probe < 0) return std::nullopt;
    ::close(probe);
  }

  auto state = std::make_unique<TState>();
  const std::string directory = DirectoryOf(*resolved);
  state->Directory = TOwnedHandle(OpenDirectoryAsBase(directory.empty() ? "." : directory.c_str()));
  if (!state->Directory.Valid()) return std::nullopt;
  state->Leaf = resolved->substr(directory.size());
  state->Path = path;
  const int dir = Descriptor(state->Directory);
  for (;;) {
    state->Temporary = TemporaryName();
    TTemporaryChange change;
    // Created with 0666, so that the umask applies as it did to the archive.
    const int fd = ::openat(dir, state->Temporary.c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;  // left by an earlier run of the same process id
      return std::nullopt;
    }
    TFile file(TOwnedHandle(fd), path);
    // The replaced file's owner too, where we may give it (root, or a group
    // of ours), so that those who could read the old archive read the new.
    if (exists && (previous.st_uid != ::geteuid() || previous.st_gid != ::getegid()) &&
        ::fchown(fd, previous.st_uid, previous.st_gid) != 0) {
      [[maybe_unused]] const int ignored = ::fchown(fd, static_cast<uid_t>(-1), previous.st_gid);
    }
    struct stat written;
    if (::fstat(fd, &written) != 0 ||
        (exists && ::fchmod(fd, previous.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO)) != 0)) {
      const int code = errno;
      ::unlinkat(dir, state->Temporary.c_str(), 0);
      RaisePosixError("create", path, code);
    }
    change.Created(dir, state->Temporary, IdOf(written));
    return TArchiveTarget(std::move(state), std::move(file), IdOf(written),
                          exists ? IdOf(previous) : TFileId{});
  }
}

void TArchiveTarget::Finish() {
  File_->Close();
  if (State_) {
    const int dir = Descriptor(State_->Directory);
    TTemporaryChange change;
    if (::renameat(dir, State_->Temporary.c_str(), dir, State_->Leaf.c_str()) != 0) {
      RaisePosixError("give its name to", State_->Path, errno);
    }
    change.Gone(State_->Temporary);
  }
  Finished_ = true;
}

TArchiveTarget::~TArchiveTarget() {
  File_.reset();
  if (Finished_ || !State_) return;
  const int dir = Descriptor(State_->Directory);
  TTemporaryChange change;
  struct stat present;
  if (::fstatat(dir, State_->Temporary.c_str(), &present, AT_SYMLINK_NOFOLLOW) == 0 &&
      IdOf(present).SameAs(WrittenId_)) {
    ::unlinkat(dir, State_->Temporary.c_str(), 0);
  }
  change.Gone(State_->Temporary);
}

}  // namespace arkwell::platform
