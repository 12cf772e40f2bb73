/*
 * Counts a fault before writing its escaped line, so a throwing write leaves it counted.
 */
#include "unpacker/FaultReport.h"

#include "platform/Console.h"
#include "platform/ConsoleText.h"

namespace arkwell {

void TFaultReport::Fault(std::string_view message) {
  ++Count_;
  platform::WriteError(ConsoleText(ArchivePath_) + ": " + ConsoleText(message) + "\n");
}

}  // namespace arkwell
