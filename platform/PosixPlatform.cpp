// POSIX implementation of the host layer.
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/Errors.h"
#include "platform/HostConsole.h"
#include "platform/OwnedHandle.h"
#include "platform/Platform.h"
#include "platform/PosixHost.h"

namespace arkwell::platform {

namespace {

TOpenFailure SystemFailure(int code) {
  return TOpenFailure{std::generic_category().message(code), code};
}

// What to say of a path that is there but is no regular file.
TOpenFailure NotRegular(const struct stat& st) {
  return S_ISDIR(st.st_mode) ? SystemFailure(EISDIR) : TOpenFailure::NotRegularFile();
}

// Opens name (relative to directory) for reading, keeping it only when it is a
// regular file. The open is non-blocking so that a FIFO swapped in after the
// caller's look cannot hang us; O_NONBLOCK stays set: it changes nothing for a
// regular file, and clearing it would cost two calls a file. -1 on failure,
// which failure then describes.
int OpenRegularFile(int directory, const char* name, TOpenFailure& failure) {
  int fd = ::openat(directory, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    failure = SystemFailure(errno);
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    failure = SystemFailure(errno);
  } else if (!S_ISREG(st.st_mode)) {
    failure = NotRegular(st);
  } else {
    return fd;
  }
  ::close(fd);
  return -1;
}

}  // namespace

// ---- Directory listing ----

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

// ---- Files ----

std::optional<TFile> TFile::OpenForRead(const std::string& path, TOpenFailure& failure) {
  // FIFOs, sockets and devices are refused before the open and after it.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    failure = SystemFailure(errno);
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) {
    failure = NotRegular(st);
    return std::nullopt;
  }
  int fd = OpenRegularFile(AT_FDCWD, path.c_str(), failure);
  if (fd < 0) return std::nullopt;
  return TFile(TOwnedHandle(fd), path);
}

std::optional<TFile> TFile::Create(const std::string& path, TOpenFailure& failure) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    failure = SystemFailure(errno);
    return std::nullopt;
  }
  return TFile(TOwnedHandle(fd), path);
}

std::optional<TFile> TFile::CreateUnnamed(const std::string& besidePath, TOpenFailure& failure) {
  const std::size_t slash = besidePath.rfind('/');
  const std::string directory = slash == std::string::npos ? "."
                                : slash == 0               ? "/"
                                                           : besidePath.substr(0, slash);
  int fd = ::open(directory.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) {
    // A file system without unnamed files: a name for as long as it takes
    // to remove it again.
    std::string name = directory + "/.arkwell-spool-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(name.c_str());
  }
  if (fd < 0) {
    failure = SystemFailure(errno);
    return std::nullopt;
  }
  return TFile(TOwnedHandle(fd), directory + "/(unnamed spool)");
}

void TFile::Read(std::span<std::uint8_t> data) {
  ReadAll(Descriptor(*Handle_), data, std::nullopt, Path_);
}

void TFile::ReadAt(std::uint64_t offset, std::span<std::uint8_t> data) {
  ReadAll(Descriptor(*Handle_), data, offset, Path_);
}

void TFile::ReadPart(std::span<std::uint8_t> data, std::uint64_t before, std::uint64_t whole) {
  ReadAll(Descriptor(*Handle_), data, std::nullopt, Path_, before, whole);
}

void TFile::Write(std::span<const std::uint8_t> data) {
  WriteAll(Descriptor(*Handle_), data, Path_);
}

std::uint64_t TFile::Position() {
  off_t position = ::lseek(Descriptor(*Handle_), 0, SEEK_CUR);
  if (position < 0) RaisePosixError("query the position of", Path_, errno);
  return static_cast<std::uint64_t>(position);
}

void TFile::SeekToStart() {
  if (::lseek(Descriptor(*Handle_), 0, SEEK_SET) < 0) RaisePosixError("seek", Path_, errno);
}

std::uint64_t TFile::Size() {
  struct stat st;
  if (::fstat(Descriptor(*Handle_), &st) != 0) RaisePosixError("query the size of", Path_, errno);
  return static_cast<std::uint64_t>(st.st_size);
}

TFileId TFile::Id() {
  struct stat st;
  if (::fstat(Descriptor(*Handle_), &st) != 0)
    RaisePosixError("query the identity of", Path_, errno);
  return IdOf(st);
}

void TFile::Close() {
  if (!Handle_->Close()) RaisePosixError("close", Path_, errno);
}

// ---- Paths ----

bool IsExistingDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string AbsoluteDirectoryPath(const std::string& path) {
  std::string joined;
  if (!path.starts_with('/')) {
    std::vector<char> cwd(4096);
    while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
      if (errno != ERANGE) RaisePosixError("get the current directory for", path, errno);
      cwd.resize(cwd.size() * 2);
    }
    joined = cwd.data();
    joined += '/';
  }
  joined += path;
  // Drop "." levels and doubled separators; ".." stays, since a lexical
  // ".." is wrong across a symbolic link.
  std::string result;
  std::size_t start = 0;
  while (start <= joined.size()) {
    std::size_t end = joined.find('/', start);
    if (end == std::string::npos) end = joined.size();
    std::string_view level(joined.data() + start, end - start);
    if (!level.empty() && level != ".") {
      result += '/';
      result += level;
    }
    start = end + 1;
  }
  result += '/';
  return result;
}

char PathSeparator() {
  return '/';
}

std::string HostNameFault(std::string_view) {
  return {};
}

void FoldNameCase(std::string&) {}

// ---- Console ----

namespace host {

void WriteStandardOutput(std::span<const std::uint8_t> data) {
  WriteAll(STDOUT_FILENO, data, "standard output");
}

bool StandardOutputIsTerminal() {
  return ::isatty(STDOUT_FILENO) == 1;
}

void WriteStandardError(std::string_view text) {
  try {
    WriteAll(STDERR_FILENO,
             std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
             "standard error");
  } catch (const EInOutError&) {
    // Nowhere left to report it.
  }
}

}  // namespace host

// ---- Process ----

namespace {

// A standard descriptor the program was started without would go to the next
// file opened (the archive, an extracted member), and console lines with it.
// Each closed one is taken by /dev/null opened for reading only: a read sees
// the end at once, a write fails like any failed console write. A process
// that cannot have even that stops before it opens anything.
void OpenClosedStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number: fd itself, since the ones below it are open.
    if (::open("/dev/null", O_RDONLY) != fd) ::_exit(1);
  }
}

}  // namespace

void InitProcess() {
  OpenClosedStandardDescriptors();
  ::signal(SIGPIPE, SIG_IGN);
  // glibc's settings once its dynamic thresholds have grown fully, from the
  // start: member buffers up to 32 MiB are reused from the heap rather than
  // mapped and faulted in afresh for each member (measured: a store-only run
  // over 40 files of 1 to 9 MB took 0.36 s with the defaults, 0.22 s so).
#ifdef __GLIBC__
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

void EndQuietlyWhenOutputReaderGoes() {
  ::signal(SIGPIPE, SIG_DFL);
}

void PrepareLargeMemory(std::span<std::uint8_t> memory) {
#ifdef MADV_HUGEPAGE
  // madvise takes whole pages: the part of memory from its first page
  // boundary on.
  const long page = ::sysconf(_SC_PAGESIZE);
  if (page <= 0) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(memory.data());
  const auto end = begin + memory.size();
  const std::uintptr_t first =
      (begin + static_cast<std::uintptr_t>(page) - 1) & ~(static_cast<std::uintptr_t>(page) - 1);
  if (first < end) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
  (void)memory;
#endif
}

unsigned OnlineCores() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&set));
  }
  long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1u;
}

}  // namespace arkwell::platform
