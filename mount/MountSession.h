// One mount from start to end: the archive opened and its tree built, the
// mount point and /dev/fuse checked, all before anything is mounted; then
// the mount, the move to the background unless asked to stay, and the
// session served on several threads until it is unmounted.
#pragma once

#include "mount/MountCommandLine.h"

namespace arkwell::mount {

// Runs the mount of request. Exit status 0 once the mount has ended
// cleanly (fusermount3 -u, or SIGINT, SIGTERM or SIGHUP, which unmount);
// 1 after one line on standard error when the archive cannot be read, the
// mount point is not an empty directory, /dev/fuse cannot be opened or the
// mount fails, with nothing mounted.
int RunMountSession(const TMountRequest& request);

}  // namespace arkwell::mount
