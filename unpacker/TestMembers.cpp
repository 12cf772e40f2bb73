/*
 * Checks members one by one on the calling thread by reading each to its end, then prints a
 * summary. A member that raises EError is reported and counted, and the loop goes on.
 */
#include "unpacker/TestMembers.h"

#include <string>

#include "platform/Platform.h"

namespace arkwell {

void TestMembers(TByteSource& source, const TArchiveDirectory& directory, TFaultReport& report) {
  std::size_t damaged = 0;
  for (const TAPKEntry& entry : directory.Entries) {
    try {
      // The empty callback drops the data; only an exception matters here.
      ReadMemberData(source, directory, entry, [](std::span<const std::uint8_t>) {});
    } catch (const EError& error) {
      ++damaged;
      report.Fault(error.what());
    }
  }
  const std::size_t count = directory.Entries.size();
  platform::WriteLine("tested " + std::to_string(count) +
                      (count == 1 ? " member: " : " members: ") + std::to_string(count - damaged) +
                      " intact, " + std::to_string(damaged) + " damaged");
}

}  // namespace arkwell
