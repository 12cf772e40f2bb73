// The host-independent part of TOutputFile: ownership of its handles. Each
// host's target-directory file closes, writes and removes.
#include <utility>

#include "platform/TargetDirectory.h"

namespace arkwell::platform {

TOutputFile::TOutputFile(std::intptr_t handle, std::intptr_t parent, TFileId id, std::string leaf,
                         std::string path)
    : Handle_(handle), Parent_(parent), Id_(id), Leaf_(std::move(leaf)), Path_(std::move(path)) {}

TOutputFile::TOutputFile(TOutputFile&& other) noexcept
    : Handle_(std::exchange(other.Handle_, -1)),
      Parent_(std::exchange(other.Parent_, -1)),
      Id_(other.Id_),
      Leaf_(std::move(other.Leaf_)),
      Path_(std::move(other.Path_)) {}

TOutputFile::~TOutputFile() {
  CloseHandles();
}

}  // namespace arkwell::platform
