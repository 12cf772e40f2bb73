// Each operation looks its node up in the tree and answers from it; only
// open and read reach the archive.
#include "mount/FuseOperations.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string_view>
#include <vector>

#include "mount/ArchiveFileSystem.h"

namespace arkwell::mount {

namespace {

// The tree never changes while it is mounted: the kernel may keep what it
// was told for as long as it likes.
constexpr double kForever = 365.0 * 24 * 3600;

// The session must carry a TArchiveFileSystem* as its user data, as the cast from void* checks
// nothing.
TArchiveFileSystem& SystemOf(fuse_req_t request) {
  return *static_cast<TArchiveFileSystem*>(fuse_req_userdata(request));
}

// Lookup and ReadDirectoryPlus both answer through here, so the kernel gets the same attributes
// and timeouts for a node whichever way it learns of it.
fuse_entry_param EntryOf(const TArchiveFileSystem& system, TNodeNumber number, const TNode& node) {
  fuse_entry_param entry{};
  entry.ino = number;
  entry.attr = system.Attributes(number, node);
  entry.attr_timeout = kForever;
  entry.entry_timeout = kForever;
  return entry;
}

void Init(void*, fuse_conn_info* connection) {
  // Listings always carry the attributes: no lookup per name after readdir.
  if (connection->capable & FUSE_CAP_READDIRPLUS) connection->want |= FUSE_CAP_READDIRPLUS;
  // With the automatic mode left on, the kernel could switch to plain readdir, which
  // MakeOperations does not provide.
  connection->want &= ~static_cast<unsigned>(FUSE_CAP_READDIRPLUS_AUTO);
}

void Lookup(fuse_req_t request, fuse_ino_t parent, const char* name) {
  const TArchiveFileSystem& system = SystemOf(request);
  const TNode* above = system.Tree().Find(parent);
  if (above == nullptr) return static_cast<void>(fuse_reply_err(request, ENOENT));
  if (!above->Directory) return static_cast<void>(fuse_reply_err(request, ENOTDIR));
  const TNodeNumber number = system.Tree().Child(parent, name);
  if (number == 0) {
    // A number of 0 is an answer the kernel keeps: the name is not there.
    fuse_entry_param none{};
    none.entry_timeout = kForever;
    fuse_reply_entry(request, &none);
    return;
  }
  // Find is not checked for null here: it relies on Child returning only numbers that the tree can
  // find.
  const fuse_entry_param entry = EntryOf(system, number, *system.Tree().Find(number));
  fuse_reply_entry(request, &entry);
}

void GetAttributes(fuse_req_t request, fuse_ino_t number, fuse_file_info*) {
  const TArchiveFileSystem& system = SystemOf(request);
  const TNode* node = system.Tree().Find(number);
  if (node == nullptr) return static_cast<void>(fuse_reply_err(request, ENOENT));
  const struct stat attributes = system.Attributes(number, *node);
  fuse_reply_attr(request, &attributes, kForever);
}

void OpenDirectory(fuse_req_t request, fuse_ino_t number, fuse_file_info* file) {
  const TNode* node = SystemOf(request).Tree().Find(number);
  if (node == nullptr) return static_cast<void>(fuse_reply_err(request, ENOENT));
  if (!node->Directory) return static_cast<void>(fuse_reply_err(request, ENOTDIR));
  // The kernel may cache the listing and keep it from one open to the next, which holds only
  // because the tree is fixed. No handle is stored, as ReadDirectoryPlus works from the node
  // number alone.
  file->cache_readdir = 1;
  file->keep_cache = 1;
  fuse_reply_open(request, file);
}

// Entries from offset on, as many as fit in size bytes: ".", "..", then the
// children in directory order; an entry's offset is the index of the next.
void ReadDirectoryPlus(fuse_req_t request, fuse_ino_t number, size_t size, off_t offset,
                       fuse_file_info*) {
  const TArchiveFileSystem& system = SystemOf(request);
  const TNode* node = system.Tree().Find(number);
  if (node == nullptr) return static_cast<void>(fuse_reply_err(request, ENOENT));
  std::vector<char> buffer(size);
  std::size_t used = 0;
  const std::size_t total = node->Children.size() + 2;
  // With three children total is 5: offset 0 starts at ".", offset 3 at Children[1], and offset 5,
  // carried by the last entry, yields an empty reply, which ends the listing.
  for (std::size_t index = static_cast<std::size_t>(std::max<off_t>(offset, 0)); index < total;
       ++index) {
    const TNodeNumber shown = index == 0   ? number
                              : index == 1 ? node->Parent
                                           : node->Children[index - 2];
    // Parent is followed unchecked too, so even the root needs one that the tree can find.
    const TNode& shownNode = *system.Tree().Find(shown);
    const std::string name = index == 0   ? std::string(".")
                             : index == 1 ? std::string("..")
                                          : std::string(shownNode.Name);
    const fuse_entry_param entry = EntryOf(system, shown, shownNode);
    const std::size_t needed =
        fuse_add_direntry_plus(request, buffer.data() + used, size - used, name.c_str(), &entry,
                               static_cast<off_t>(index + 1));
    // An entry that does not fit is not written, only its size is returned. Stopping before adding
    // it keeps used within size, so size - used cannot wrap; the kernel asks for that entry again
    // by its offset.
    if (needed > size - used) break;
    used += needed;
  }
  fuse_reply_buf(request, buffer.data(), used);
}

void Open(fuse_req_t request, fuse_ino_t number, fuse_file_info* file) {
  TArchiveFileSystem& system = SystemOf(request);
  const TNode* node = system.Tree().Find(number);
  if (node == nullptr) return static_cast<void>(fuse_reply_err(request, ENOENT));
  // Refused before system.Open, so that an attempt to write never sets off the check of a whole
  // member. Directories are turned away by system.Open, with EISDIR.
  if ((file->flags & O_ACCMODE) != O_RDONLY)
    return static_cast<void>(fuse_reply_err(request, EROFS));
  TOpenMember* opened = nullptr;
  if (const int error = system.Open(*node, &opened); error != 0) {
    return static_cast<void>(fuse_reply_err(request, error));
  }
  // The kernel hands fh back with each read and with the release, where OpenedOf turns it into the
  // pointer again.
  file->fh = reinterpret_cast<std::uintptr_t>(opened);
  file->keep_cache = 1;
  // When the reply fails, as for an interrupted open, the kernel holds no file and will send no
  // release, so the member is freed here.
  if (fuse_reply_open(request, file) != 0) system.Release(opened);
}

// Valid only for a file that Open answered with success and that Release has not yet freed.
TOpenMember& OpenedOf(const fuse_file_info* file) {
  return *reinterpret_cast<TOpenMember*>(static_cast<std::uintptr_t>(file->fh));
}

void Read(fuse_req_t request, fuse_ino_t number, size_t size, off_t offset, fuse_file_info* file) {
  TArchiveFileSystem& system = SystemOf(request);
  const TNode& node = *system.Tree().Find(number);
  const std::uint64_t position = static_cast<std::uint64_t>(std::max<off_t>(offset, 0));
  // An empty reply means end of file. This test must precede the subtraction below, which would
  // wrap for a position past Size.
  if (position >= node.Size) return static_cast<void>(fuse_reply_buf(request, nullptr, 0));
  // One buffer per thread: reads running at once never share it, and its capacity is reused. The
  // reply is sent before the function returns, so the next read may overwrite it.
  thread_local std::vector<std::uint8_t> buffer;
  // The last read is cut short: with Size 100000, position 98304 and size 4096, length is 1696.
  const std::size_t length =
      static_cast<std::size_t>(std::min<std::uint64_t>(size, node.Size - position));
  buffer.resize(length);
  if (const int error = system.Read(OpenedOf(file), position, buffer); error != 0) {
    return static_cast<void>(fuse_reply_err(request, error));
  }
  fuse_reply_buf(request, reinterpret_cast<const char*>(buffer.data()), length);
}

// The reply is always success, as freeing the member reports no error.
void Release(fuse_req_t request, fuse_ino_t, fuse_file_info* file) {
  SystemOf(request).Release(&OpenedOf(file));
  fuse_reply_err(request, 0);
}

// Entries not set stay null and libfuse answers for them: mkdir, for one, gets ENOSYS.
fuse_lowlevel_ops MakeOperations() {
  fuse_lowlevel_ops operations{};
  operations.init = Init;
  operations.lookup = Lookup;
  operations.getattr = GetAttributes;
  operations.opendir = OpenDirectory;
  operations.readdirplus = ReadDirectoryPlus;
  operations.open = Open;
  operations.read = Read;
  operations.release = Release;
  return operations;
}

}  // namespace

const fuse_lowlevel_ops& ArchiveOperations() {
  // Built once, on the first call, and valid until the program exits, so callers may keep the
  // reference.
  static const fuse_lowlevel_ops operations = MakeOperations();
  return operations;
}

}  // namespace arkwell::mount
