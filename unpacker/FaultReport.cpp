#include "unpacker/FaultReport.h"

#include "platform/ConsoleText.h"
#include "platform/Errors.h"
#include "platform/Platform.h"

namespace arkwell {

void TFaultReport::Fault(std::string_view message) {
  // The lines gathered for standard output come first: when they cannot be
  // written, that is a fault of its own, and it came first.
  try {
    platform::FlushOutput();
  } catch (const EError& error) {
    Write(error.what());
  }
  Write(message);
}

void TFaultReport::Write(std::string_view message) {
  ++Count_;
  platform::WriteError(ConsoleText(ArchivePath_) + ": " + ConsoleText(message) + "\n");
}

}  // namespace arkwell
