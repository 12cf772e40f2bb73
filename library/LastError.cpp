/*
 * Keeps the last failure per thread: SetLastError stores the text and system code, and the two
 * exported getters return them, so threads never see each other's failures.
 */
#include "library/LastError.h"

#include <string>

#include "arkwell/arkwell.h"

namespace arkwell::library {

namespace {

thread_local std::string tMessage;
// Points at tMessage's characters or at a literal; the thread's next SetLastError may invalidate a
// pointer handed out earlier.
thread_local const char* tLastError = "";
thread_local int tSystemError = 0;

}  // namespace

void SetLastError(std::string_view text, int systemCode) noexcept {
  tSystemError = systemCode;
  try {
    tMessage.assign(text);
    tLastError = tMessage.c_str();
  } catch (...) {
    tLastError = "out of memory";
  }
}

int LastSystemError() noexcept {
  return tSystemError;
}

}  // namespace arkwell::library

const char* arkwell_last_error(void) ARKWELL_NOEXCEPT {
  return arkwell::library::tLastError;
}

int arkwell_last_system_error(void) ARKWELL_NOEXCEPT {
  return arkwell::library::LastSystemError();
}
