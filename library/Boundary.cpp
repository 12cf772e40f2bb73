#include "library/Boundary.h"

#include <algorithm>
#include <new>
#include <string_view>

#include "format/ArchiveReader.h"
#include "library/LastError.h"
#include "transforms/Compress.h"

namespace arkwell::library {

namespace {

// Calls take(code, text, systemCode) for the exception being handled, and
// returns what it returns. Only to be called inside a catch block.
template <typename TTake>
int Classified(TTake&& take) noexcept {
  try {
    throw;
  } catch (const ECodedError& error) {
    return take(error.Code(), error.what(), error.SystemCode());
  } catch (const EFormatError& error) {
    return take(ARKWELL_ERROR_FORMAT, error.what(), 0);
  } catch (const EInOutError& error) {
    // A short transfer has no system code behind it.
    return take(ARKWELL_ERROR_IO, error.what(), std::max(error.Code(), 0));
  } catch (const ERangeError& error) {
    return take(ARKWELL_ERROR_RANGE, error.what(), 0);
  } catch (const EZlibError& error) {
    return take(ARKWELL_ERROR_COMPRESSION, error.what(), 0);
  } catch (const std::bad_alloc&) {
    return take(ARKWELL_ERROR_MEMORY, "out of memory", 0);
  } catch (const std::exception& error) {
    // Nothing the core raises on purpose: a failure of the system beneath.
    return take(ARKWELL_ERROR_IO, error.what(), 0);
  } catch (...) {
    return take(ARKWELL_ERROR_IO, "unknown failure", 0);
  }
}

// Classified, for error.
template <typename TTake>
int ClassifiedError(std::exception_ptr error, TTake&& take) noexcept {
  try {
    std::rethrow_exception(error);
  } catch (...) {
    return Classified(take);
  }
}

}  // namespace

int FailWithCurrentException() noexcept {
  return Classified([](int code, std::string_view text, int systemCode) {
    SetLastError(text, systemCode);
    return code;
  });
}

int CodeOf(std::exception_ptr error) noexcept {
  if (!error) return ARKWELL_OK;
  return ClassifiedError(error, [](int code, std::string_view, int) { return code; });
}

int SystemCodeOf(std::exception_ptr error) noexcept {
  if (!error) return 0;
  return ClassifiedError(error, [](int, std::string_view, int systemCode) { return systemCode; });
}

}  // namespace arkwell::library
