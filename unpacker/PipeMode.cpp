#include "unpacker/PipeMode.h"

#include "platform/Console.h"

namespace arkwell {

void RunPipeMode(TByteSource& source, const TArchiveDirectory& directory, TFaultReport& report) {
  // "| head" has read what it wanted: no fault of ours to report.
  platform::EndQuietlyWhenOutputReaderGoes();
  for (const TAPKEntry& entry : directory.Entries) {
    try {
      ReadMemberData(source, directory, entry, platform::WriteOut);
    } catch (const EFormatError& error) {
      report.Fault(error.what());
    }
  }
}

}  // namespace arkwell
