// The mount's life: checks, tree, mount, background, threads, unmount.
#include "mount/MountSession.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include <arkwell/arkwell.h>

#include "mount/ArchiveFileSystem.h"
#include "mount/FuseOperations.h"
#include "mount/MountTree.h"

namespace arkwell::mount {

namespace {

// Why a mount cannot start, in one line.
struct EMountRefused {
  std::string Message;
};

std::string SystemText(int error) {
  return std::strerror(error);
}

// The mount point must be a directory with nothing in it: a mount would
// hide what is there.
void CheckMountPoint(const std::string& path) {
  DIR* directory = ::opendir(path.c_str());
  if (directory == nullptr) {
    throw EMountRefused{"cannot mount on \"" + path + "\": " + SystemText(errno)};
  }
  bool empty = true;
  while (const dirent* entry = ::readdir(directory)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      empty = false;
      break;
    }
  }
  ::closedir(directory);
  if (!empty) throw EMountRefused{"cannot mount on \"" + path + "\": not an empty directory"};
}

// The mount point as an absolute path: the process serves from "/" once in
// the background, and unmounts by that path when a signal ends it.
std::string AbsolutePath(const std::string& path) {
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                             &std::free);
  if (!resolved) throw EMountRefused{"cannot mount on \"" + path + "\": " + SystemText(errno)};
  return resolved.get();
}

// The kernel's device must open for this user, or the mount would fail
// halfway.
void CheckFuseDevice() {
  const int device = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (device < 0) throw EMountRefused{"cannot open /dev/fuse: " + SystemText(errno)};
  ::close(device);
}

struct TReaderClose {
  void operator()(arkwell_reader* reader) const { arkwell_reader_close(reader); }
};
using TOwnedReader = std::unique_ptr<arkwell_reader, TReaderClose>;

TOwnedReader OpenArchive(const std::string& path, TOwnership& ownership) {
  arkwell_reader* reader = nullptr;
  if (arkwell_reader_open(path.c_str(), &reader) != ARKWELL_OK) {
    // The library names the path in its messages about opening the file,
    // not in those about its contents.
    std::string message = arkwell_last_error();
    const std::string quoted = "\"" + path + "\"";
    if (message.find(quoted) == std::string::npos) message = quoted + ": " + message;
    throw EMountRefused{message};
  }
  TOwnedReader owned(reader);
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    throw EMountRefused{"cannot open \"" + path + "\": " + SystemText(errno)};
  }
  ownership.User = ::getuid();
  ownership.Group = ::getgid();
  ownership.Time = status.st_mtim;
  return owned;
}

void ReportLeftOut(const TLeftOut& leftOut) {
  if (leftOut.Refused == 0 && leftOut.Colliding == 0) return;
  std::fprintf(stderr,
               "arkwell-mount: %zu members left out: %zu with a name this system refuses, %zu "
               "at a path an earlier member holds\n",
               leftOut.Refused + leftOut.Colliding, leftOut.Refused, leftOut.Colliding);
}

// libfuse's own messages, as one line each under the program's name.
void LogFuseMessage(fuse_log_level, const char* format, va_list arguments) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, arguments);
  std::size_t length = std::strlen(text);
  while (length > 0 && text[length - 1] == '\n') text[--length] = '\0';
  std::fprintf(stderr, "arkwell-mount: %s\n", text);
}

// fsname shows the archive in mount(8)'s listing; libfuse takes ',' and
// '\' as separators unless escaped.
std::string MountOptions(const std::string& archive) {
  std::string options = "ro,default_permissions,subtype=arkwell,fsname=";
  for (const char c : archive) {
    if (c == ',' || c == '\\') options += '\\';
    options += c;
  }
  return options;
}

struct TArgumentsFree {
  void operator()(fuse_args* arguments) const { fuse_opt_free_args(arguments); }
};

struct TSessionDestroy {
  void operator()(fuse_session* session) const { fuse_session_destroy(session); }
};

int Serve(fuse_session* session, bool foreground) {
  if (fuse_set_signal_handlers(session) != 0) {
    throw EMountRefused{"cannot take the signals that end the mount"};
  }
  if (fuse_daemonize(foreground ? 1 : 0) != 0) {
    fuse_remove_signal_handlers(session);
    fuse_session_unmount(session);
    return 1;
  }
  fuse_loop_config* config = fuse_loop_cfg_create();
  const int result = config == nullptr ? -1 : fuse_session_loop_mt(session, config);
  fuse_loop_cfg_destroy(config);
  fuse_remove_signal_handlers(session);
  fuse_session_unmount(session);
  return result < 0 ? 1 : 0;
}

}  // namespace

int RunMountSession(const TMountRequest& request) {
  try {
    TOwnership ownership;
    const TOwnedReader reader = OpenArchive(request.Archive, ownership);
    CheckMountPoint(request.MountPoint);
    const std::string point = AbsolutePath(request.MountPoint);
    CheckFuseDevice();
    const TMountTree tree(*reader);
    ReportLeftOut(tree.LeftOut());
    TArchiveFileSystem system(*reader, tree, ownership, request.CacheBytes);

    fuse_set_log_func(LogFuseMessage);
    std::string options = MountOptions(request.Archive);
    std::string name = "arkwell-mount", dashO = "-o";
    char* argv[] = {name.data(), dashO.data(), options.data(), nullptr};
    fuse_args arguments = FUSE_ARGS_INIT(3, argv);
    // libfuse may grow the list on the heap: freed once the session is.
    const std::unique_ptr<fuse_args, TArgumentsFree> argumentsFree(&arguments);
    const std::unique_ptr<fuse_session, TSessionDestroy> session(
        fuse_session_new(&arguments, &ArchiveOperations(), sizeof(fuse_lowlevel_ops), &system));
    if (!session) throw EMountRefused{"cannot start a FUSE session"};
    if (fuse_session_mount(session.get(), point.c_str()) != 0) {
      throw EMountRefused{"cannot mount on \"" + request.MountPoint + "\""};
    }
    return Serve(session.get(), request.Foreground);
  } catch (const EMountRefused& refused) {
    std::fprintf(stderr, "arkwell-mount: %s\n", refused.Message.c_str());
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "arkwell-mount: out of memory\n");
  }
  return 1;
}

}  // namespace arkwell::mount
