// Process set-up on Windows hosts.
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <bit>
#include <cstdio>

#include "platform/Process.h"
#include "platform/WindowsHost.h"

namespace arkwell::platform {

namespace {

bool IsOpenHandle(HANDLE handle) {
  DWORD flags = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         ::GetHandleInformation(handle, &flags) != 0;
}

// A standard handle the process was started without, or one whose value names
// nothing open, which a file opened later could be given, and console lines
// with it. Each such one becomes the null device opened for reading only, on
// which every console write fails; if even that cannot be had, no handle.
void ReplaceMissingStandardHandles() {
  for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    if (IsOpenHandle(::GetStdHandle(which))) continue;
    HANDLE null = ::CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ::SetStdHandle(which, null != INVALID_HANDLE_VALUE ? null : nullptr);
  }
}

}  // namespace

void InitProcess() {
  // No dialog box for a drive without a medium: the open just fails.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // Whatever still writes through the C runtime writes bytes as they are. The
  // runtime has no descriptor for a missing handle, and must not be asked.
  if (IsOpenHandle(::GetStdHandle(STD_OUTPUT_HANDLE))) ::_setmode(::_fileno(stdout), _O_BINARY);
  if (IsOpenHandle(::GetStdHandle(STD_ERROR_HANDLE))) ::_setmode(::_fileno(stderr), _O_BINARY);
  ReplaceMissingStandardHandles();
}

// Large pages need a privilege few accounts hold: memory stays as it is.
void PrepareLargeMemory(std::span<std::uint8_t>) {}

unsigned OnlineCores() {
  DWORD_PTR process = 0, system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
    return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process)));
  }
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  return std::max<unsigned>(1, info.dwNumberOfProcessors);
}

// The C runtime's heap has no such setting.
void KeepHeapBlocksBelow(std::size_t) {}

}  // namespace arkwell::platform
