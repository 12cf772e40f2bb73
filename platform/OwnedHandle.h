// An open file or directory of the host, owned: closed when the object goes,
// unless released. The value is the host's own (a descriptor on POSIX, a
// HANDLE on Windows); -1 stands for none on both. Private to the platform
// files, which keep it out of the shared headers; only the close itself is
// each host's (CloseHostHandle, in PosixHost.cpp and WindowsHost.cpp).
#pragma once

#include <cstdint>

namespace arkwell::platform {

class TOwnedHandle {
 public:
  using TValue = std::intptr_t;
  static constexpr TValue kNone = -1;

  TOwnedHandle() = default;
  explicit TOwnedHandle(TValue value) : Value_(value) {}
  TOwnedHandle(TOwnedHandle&& other) noexcept;
  TOwnedHandle& operator=(TOwnedHandle&& other) noexcept;
  ~TOwnedHandle();

  bool Valid() const { return Value_ != kNone; }
  TValue Get() const { return Value_; }
  // Gives the value up, closed by nobody now.
  TValue Release();
  // Closes it; false when the host reports a failure (errno or GetLastError
  // tells which). Nothing is held afterwards either way.
  bool Close();

 private:
  TValue Value_ = kNone;
};

// Closes value, which is not kNone; false when the host reports a failure.
bool CloseHostHandle(TOwnedHandle::TValue value);

}  // namespace arkwell::platform
