#include "unpacker/FaultReport.h"

#include "platform/ConsoleText.h"
#include "platform/Platform.h"

namespace arkwell {

void TFaultReport::Fault(std::string_view message) {
  ++Count_;
  platform::WriteError(ConsoleText(ArchivePath_) + ": " + ConsoleText(message) + "\n");
}

}  // namespace arkwell
