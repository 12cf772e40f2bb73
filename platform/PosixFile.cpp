// Open files on POSIX hosts.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/File.h"
#include "platform/OwnedHandle.h"
#include "platform/PosixHost.h"

namespace arkwell::platform {

// The first look is needed because merely opening a device can act on it; the second because the
// name may lead elsewhere by then. stat follows links, so a link to a regular file is accepted.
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

// An existing file loses its content here, before anything is written. The descriptor can also
// read, so what was written can be read back.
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
  // "a/b" gives "a", "/b" gives "/" rather than an empty string, and a bare "b" gives ".".
  const std::string directory = slash == std::string::npos ? "."
                                : slash == 0               ? "/"
                                                           : besidePath.substr(0, slash);
  int fd = OpenUnnamedSpool(directory.c_str());
  // Other errors, such as a directory that may not be written, go straight to the failure below.
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) {
    // A file system without unnamed files: a name for as long as it takes
    // to remove it again.
    std::string name = directory + "/.arkwell-spool-XXXXXX";
    // mkostemp puts the name it chose into the string itself, which the unlink then uses.
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    // Runs on success only, so after a failed mkostemp errno still holds that call's error.
    if (fd >= 0) ::unlink(name.c_str());
  }
  if (fd < 0) {
    failure = SystemFailure(errno);
    return std::nullopt;
  }
  // This path serves messages only; nothing can be opened by it.
  return TFile(TOwnedHandle(fd), directory + "/(unnamed spool)");
}

void TFile::Read(std::span<std::uint8_t> data) {
  ReadAll(Descriptor(*Handle_), data, std::nullopt, Path_);
}

// Leaves the position alone, so it can be mixed with Read without a seek back.
void TFile::ReadAt(std::uint64_t offset, std::span<std::uint8_t> data) {
  ReadAll(Descriptor(*Handle_), data, offset, Path_);
}

// With before 4096 and whole 10000, a file that ends 100 bytes into data is reported as 4196 of
// 10000 bytes read.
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
  // A delayed write error may surface only at close, so a failure here is raised, not dropped.
  if (!Handle_->Close()) RaisePosixError("close", Path_, errno);
}

}  // namespace arkwell::platform
