// The low-level FUSE operations over a TArchiveFileSystem, which is the
// session's user data. The mount is read-only in the kernel, so no writing
// operation ever reaches them: the kernel answers EROFS.
#pragma once

#define FUSE_USE_VERSION 312
#include <fuse_lowlevel.h>

namespace arkwell::mount {

const fuse_lowlevel_ops& ArchiveOperations();

}  // namespace arkwell::mount
