/*
 * Turns errno values into failures or exceptions and moves whole buffers through descriptors.
 * Opening reports through a TOpenFailure and -1, so a caller can go on, while reading and writing
 * throw. Both transfer loops repeat partial calls until the buffer is done, retry after a signal,
 * and treat a call that moves nothing as an error.
 */
#include "platform/PosixHost.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/Errors.h"
#include "platform/OwnedHandle.h"

namespace arkwell::platform {

TOpenFailure SystemFailure(int code) {
  return TOpenFailure{std::generic_category().message(code), code};
}

TOpenFailure NotRegular(const struct stat& st) {
  return S_ISDIR(st.st_mode) ? SystemFailure(EISDIR) : TOpenFailure::NotRegularFile();
}

int OpenRegularFile(int directory, const char* name, TOpenFailure& failure) {
  // Non-blocking, so that a FIFO swapped in after the caller's look cannot
  // hang us; O_NONBLOCK stays set: it changes nothing for a regular file, and
  // clearing it would cost two calls a file.
  int fd = ::openat(directory, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    failure = SystemFailure(errno);
    return -1;
  }
  // Asks the descriptor, not the name, so the answer is about the very file that was opened.
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    // Recorded before the close below, which may change errno.
    failure = SystemFailure(errno);
  } else if (!S_ISREG(st.st_mode)) {
    failure = NotRegular(st);
  } else {
    return fd;
  }
  ::close(fd);
  return -1;
}

void RaisePosixError(const char* operation, const std::string& path, int code) {
  throw EInOutError(operation, path, code, std::generic_category().message(code));
}

void WriteAll(int fd, std::span<const std::uint8_t> data, const std::string& path) {
  std::size_t done = 0;
  while (done < data.size()) {
    // If 6 of 10 bytes are taken, the next call starts at byte 6 and asks for 4.
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      RaisePosixError("write", path, errno);
    }
    // Without this, a write that keeps taking nothing would loop forever.
    if (n == 0) throw EInOutError::ShortTransfer("write", path, done, data.size());
    done += static_cast<std::size_t>(n);
  }
}

void ReadAll(int fd, std::span<std::uint8_t> data, std::optional<std::uint64_t> offset,
             const std::string& path, std::uint64_t before, std::optional<std::uint64_t> whole) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = offset ? ::pread(fd, data.data() + done, data.size() - done,
                                 static_cast<off_t>(*offset + done))
                       : ::read(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      RaisePosixError("read", path, errno);
    }
    // At least one byte was asked for, so zero means the end of the file. An empty data never gets
    // here.
    if (n == 0) {
      throw EInOutError::ShortTransfer("read", path, static_cast<std::size_t>(before + done),
                                       static_cast<std::size_t>(whole.value_or(data.size())));
    }
    done += static_cast<std::size_t>(n);
  }
}

// Inode numbers repeat across file systems, so the device belongs to the identity.
TFileId IdOf(const struct stat& st) {
  return TFileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                 true};
}

// Not retried on EINTR: Linux has freed the descriptor by then, and its number may already be
// another file's.
bool CloseHostHandle(TOwnedHandle::TValue value) {
  return ::close(static_cast<int>(value)) == 0;
}

}  // namespace arkwell::platform
