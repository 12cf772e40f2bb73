// The host-independent part of TTemporaryFile: ownership of its handle and
// directory. Each host's target-directory file writes, places and removes.
#include <utility>

#include "platform/TargetDirectory.h"

namespace arkwell::platform {

TTemporaryFile::TTemporaryFile(std::intptr_t handle, TLevel directory, TFileId id, std::string name,
                               std::string leaf, std::string path)
    : Handle_(handle),
      Directory_(std::move(directory)),
      Id_(id),
      Name_(std::move(name)),
      Leaf_(std::move(leaf)),
      Path_(std::move(path)) {}

TTemporaryFile::TTemporaryFile(TTemporaryFile&& other) noexcept
    : Handle_(std::exchange(other.Handle_, -1)),
      Directory_(std::move(other.Directory_)),
      Id_(other.Id_),
      Name_(std::move(other.Name_)),
      Leaf_(std::move(other.Leaf_)),
      Path_(std::move(other.Path_)),
      Placed_(other.Placed_) {}

TTemporaryFile::~TTemporaryFile() {
  if (Directory_) Dispose();
}

}  // namespace arkwell::platform
