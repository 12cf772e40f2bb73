// The host-independent part of TTemporaryFile: ownership of its handle and
// directory. Each host's target-directory file writes, places and removes.
#include <utility>

#include "platform/OwnedHandle.h"
#include "platform/TargetDirectory.h"

namespace arkwell::platform {

TTemporaryFile::TTemporaryFile(TOwnedHandle handle, TLevel directory, TFileId id, std::string name,
                               std::string leaf, std::string path)
    : Handle_(std::make_unique<TOwnedHandle>(std::move(handle))),
      Directory_(std::move(directory)),
      Id_(id),
      Name_(std::move(name)),
      Leaf_(std::move(leaf)),
      Path_(std::move(path)) {}

TTemporaryFile::TTemporaryFile(TTemporaryFile&& other) noexcept
    : Handle_(std::move(other.Handle_)),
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
