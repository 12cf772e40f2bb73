/*
 * Tests a name with PortableNameFault, as arkwell_writer_add does, but without a writer: an empty
 * fault gives ARKWELL_OK, any other ends the message of an ARKWELL_ERROR_ARGUMENT.
 */
#include <string>

#include "arkwell/arkwell.h"
#include "format/StoredName.h"
#include "library/Boundary.h"

using arkwell::library::ECodedError;
using arkwell::library::Guarded;
using arkwell::library::Require;

int arkwell_name_check(const char* name) ARKWELL_NOEXCEPT {
  return Guarded([&] {
    Require(name != nullptr, "null name");
    const std::string fault = arkwell::PortableNameFault(name);
    if (!fault.empty()) {
      throw ECodedError(ARKWELL_ERROR_ARGUMENT,
                        "refused member name \"" + std::string(name) + "\": " + fault);
    }
  });
}
