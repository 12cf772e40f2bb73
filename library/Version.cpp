/*
 * Returns the version the library was built with, whichever header the caller has.
 */
#include "arkwell/arkwell.h"

const char* arkwell_version(void) ARKWELL_NOEXCEPT {
  return ARKWELL_VERSION;
}
