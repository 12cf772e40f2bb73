// The least a FUSE file system can do to serve a file: one file, data,
// whose reads are a pread of a file on disk, on the same multi-threaded
// loop arkwell-mount uses. bench/mount.sh measures reads through it beside
// reads through arkwell-mount, so that FUSE's own cost on the machine shows.
// Usage: PreadFuse <file> <mount point>   (foreground; SIGTERM unmounts)
#define FUSE_USE_VERSION 312
#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr fuse_ino_t kData = 2;
int File = -1;
off_t Size = 0;

struct stat Attributes(fuse_ino_t number) {
  struct stat attributes {};
  attributes.st_ino = number;
  attributes.st_mode = number == kData ? S_IFREG | 0444 : S_IFDIR | 0555;
  attributes.st_nlink = number == kData ? 1 : 2;
  attributes.st_size = number == kData ? Size : 0;
  return attributes;
}

void Lookup(fuse_req_t request, fuse_ino_t parent, const char* name) {
  if (parent != FUSE_ROOT_ID || std::strcmp(name, "data") != 0) {
    fuse_reply_err(request, ENOENT);
    return;
  }
  fuse_entry_param entry{};
  entry.ino = kData;
  entry.attr = Attributes(kData);
  entry.attr_timeout = entry.entry_timeout = 1e6;
  fuse_reply_entry(request, &entry);
}

void GetAttributes(fuse_req_t request, fuse_ino_t number, fuse_file_info*) {
  const struct stat attributes = Attributes(number);
  fuse_reply_attr(request, &attributes, 1e6);
}

void Open(fuse_req_t request, fuse_ino_t, fuse_file_info* file) {
  file->keep_cache = 1;
  fuse_reply_open(request, file);
}

void Read(fuse_req_t request, fuse_ino_t, size_t size, off_t offset, fuse_file_info*) {
  thread_local std::vector<char> buffer;
  buffer.resize(size);
  const ssize_t got = ::pread(File, buffer.data(), size, offset);
  if (got < 0) {
    fuse_reply_err(request, errno);
    return;
  }
  fuse_reply_buf(request, buffer.data(), static_cast<size_t>(got));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: PreadFuse <file> <mount point>\n");
    return 2;
  }
  File = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  struct stat status {};
  if (File < 0 || ::fstat(File, &status) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  Size = status.st_size;
  fuse_lowlevel_ops operations{};
  operations.lookup = Lookup;
  operations.getattr = GetAttributes;
  operations.open = Open;
  operations.read = Read;
  char name[] = "PreadFuse", dashO[] = "-o", options[] = "ro,default_permissions";
  char* arguments[] = {name, dashO, options, nullptr};
  fuse_args args = FUSE_ARGS_INIT(3, arguments);
  fuse_session* session = fuse_session_new(&args, &operations, sizeof operations, nullptr);
  if (session == nullptr || fuse_session_mount(session, argv[2]) != 0) return 1;
  fuse_set_signal_handlers(session);
  fuse_loop_config* config = fuse_loop_cfg_create();
  fuse_session_loop_mt(session, config);
  fuse_loop_cfg_destroy(config);
  fuse_remove_signal_handlers(session);
  fuse_session_unmount(session);
  fuse_session_destroy(session);
  fuse_opt_free_args(&args);
  return 0;
}
