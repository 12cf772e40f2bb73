/*
 * Moves empty their source, so that one object at a time closes a handle.
 */
#include "platform/OwnedHandle.h"

#include <utility>

namespace arkwell::platform {

TOwnedHandle::TOwnedHandle(TOwnedHandle&& other) noexcept : Value_(other.Release()) {}

TOwnedHandle& TOwnedHandle::operator=(TOwnedHandle&& other) noexcept {
  // A self-move would otherwise close the handle, then keep its stale value.
  if (this != &other) {
    if (Valid()) CloseHostHandle(Value_);
    Value_ = other.Release();
  }
  return *this;
}

TOwnedHandle::~TOwnedHandle() {
  if (Valid()) CloseHostHandle(Value_);
}

TOwnedHandle::TValue TOwnedHandle::Release() {
  return std::exchange(Value_, kNone);
}

bool TOwnedHandle::Close() {
  // Release empties Value_ first, so the destructor never repeats a failed close.
  return !Valid() || CloseHostHandle(Release());
}

}  // namespace arkwell::platform
