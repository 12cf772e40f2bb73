/*
 * Turns a caught exception into report text by rethrowing it and choosing the wording by type.
 */
#include "engine/MemberFailure.h"

#include <new>

#include "format/ArchiveReader.h"

namespace arkwell {

namespace {

std::string Detail(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const std::exception& other) {
    return other.what();
  } catch (...) {
    return "an unexpected failure";
  }
}

}  // namespace

std::string MemberFailure(const std::string& name, const char* step,
                          std::exception_ptr error) noexcept {
  try {
    // The strings built in the inner handlers may allocate; if that throws, the outer catch still
    // has an answer.
    try {
      std::rethrow_exception(error);
    } catch (const EFormatError& damaged) {
      return damaged.what();
    } catch (...) {
      return name + " not " + step + ": " + Detail(error);
    }
  } catch (...) {
    return "out of memory";  // short enough to need no allocation
  }
}

}  // namespace arkwell
