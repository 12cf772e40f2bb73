// The one place where a Windows error code becomes our error type.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "platform/Errors.h"
#include "platform/WindowsError.h"

namespace arkwell::platform {

std::string WindowsErrorText(unsigned long code) {
  char* text = nullptr;
  const DWORD length = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length > 0 ? std::string(text, length) : "unknown error";
  if (text != nullptr) ::LocalFree(text);
  // The text ends with a full stop and a line break, which would split the
  // one-line report.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  return message;
}

void RaiseWindowsError(const char* operation, const std::string& path, unsigned long code) {
  throw EInOutError(operation, path, static_cast<int>(code), WindowsErrorText(code));
}

void RaiseLastWindowsError(const char* operation, const std::string& path) {
  RaiseWindowsError(operation, path, ::GetLastError());
}

}  // namespace arkwell::platform
