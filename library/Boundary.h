// The boundary every exported function passes: whatever the core raises
// becomes a result code and the calling thread's message, never an
// exception.
#pragma once

#include <exception>
#include <string>

#include "arkwell/arkwell.h"
#include "platform/Errors.h"

namespace arkwell::library {

// A failure that carries its result code itself: a call refused for its
// arguments (ARKWELL_ERROR_ARGUMENT), a name not found, a sink that stopped,
// a source that could not be opened; systemCode is the system's error code
// behind it, 0 when there is none.
class ECodedError final : public EError {
 public:
  ECodedError(int code, const std::string& text, int systemCode = 0)
      : EError(text), Code_(code), SystemCode_(systemCode) {}
  const char* Kind() const noexcept override { return "ECodedError"; }
  int Code() const noexcept { return Code_; }
  int SystemCode() const noexcept { return SystemCode_; }

 private:
  int Code_;
  int SystemCode_;
};

// Raises ARKWELL_ERROR_ARGUMENT with text unless holds.
inline void Require(bool holds, const char* text) {
  if (!holds) throw ECodedError(ARKWELL_ERROR_ARGUMENT, text);
}

// Records the message of the exception being handled and returns its code.
// Only to be called inside a catch block.
int FailWithCurrentException() noexcept;

// The result code, and the system's error code (0 when there is none), that
// the boundary gives for error; ARKWELL_OK and 0 for none.
int CodeOf(std::exception_ptr error) noexcept;
int SystemCodeOf(std::exception_ptr error) noexcept;

// Runs body: ARKWELL_OK when it returns, the code of whatever it raised
// otherwise.
template <typename TBody>
int Guarded(TBody&& body) noexcept {
  try {
    body();
    return ARKWELL_OK;
  } catch (...) {
    return FailWithCurrentException();
  }
}

}  // namespace arkwell::library
