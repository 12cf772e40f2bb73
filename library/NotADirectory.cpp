#include "library/NotADirectory.h"

#include <optional>

#include "library/Boundary.h"
#include "platform/File.h"

namespace arkwell::library {

void FailNotADirectory(int code, const std::string& what, const std::string& path) {
  // Opening it as a file asks the system why it is not there.
  platform::TOpenFailure failure;
  if (platform::TFile::OpenForRead(path, failure))
    failure = platform::TOpenFailure{"not a directory", 0};
  throw ECodedError(code, what + " \"" + path + "\": " + failure.Message(), failure.Code);
}

}  // namespace arkwell::library
