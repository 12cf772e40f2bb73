#include "library/Boundary.h"

#include <algorithm>
#include <new>
#include <string_view>

#include "format/ArchiveReader.h"
#include "library/LastError.h"
#include "transforms/Compress.h"

namespace arkwell::library {

namespace {

int Fail(int code, std::string_view text, int systemCode = 0) noexcept {
  SetLastError(text, systemCode);
  return code;
}

}  // namespace

int FailWithCurrentException() noexcept {
  try {
    throw;
  } catch (const ECodedError& error) {
    return Fail(error.Code(), error.what(), error.SystemCode());
  } catch (const EFormatError& error) {
    return Fail(ARKWELL_ERROR_FORMAT, error.what());
  } catch (const EInOutError& error) {
    // A short transfer has no system code behind it.
    return Fail(ARKWELL_ERROR_IO, error.what(), std::max(error.Code(), 0));
  } catch (const ERangeError& error) {
    return Fail(ARKWELL_ERROR_RANGE, error.what());
  } catch (const EZlibError& error) {
    return Fail(ARKWELL_ERROR_COMPRESSION, error.what());
  } catch (const std::bad_alloc&) {
    return Fail(ARKWELL_ERROR_MEMORY, "out of memory");
  } catch (const std::exception& error) {
    // Nothing the core raises on purpose: a failure of the system beneath.
    return Fail(ARKWELL_ERROR_IO, error.what());
  } catch (...) {
    return Fail(ARKWELL_ERROR_IO, "unknown failure");
  }
}

}  // namespace arkwell::library
