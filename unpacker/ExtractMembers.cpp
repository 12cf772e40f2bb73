/*
 * Extracts a directory's members one after another into the target directory. For each entry the
 * stored name is checked, a new file is created and the data is streamed into it. A refused name,
 * a file that cannot be created or an EError is reported as a fault and the loop goes on, so such
 * a member does not stop those after it. The member's name is printed once its file has been
 * closed.
 */
#include "unpacker/ExtractMembers.h"

#include <string>

#include "format/StoredName.h"
#include "platform/ConsoleText.h"
#include "platform/Platform.h"

namespace arkwell {

namespace {

// The stored form of the first count levels, for messages.
std::string JoinedLevels(const std::vector<std::string>& levels, std::size_t count) {
  std::string joined;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) joined += '\\';
    joined += levels[i];
  }
  return joined;
}

// Opens the member's new file; empty after reporting why there is none.
std::optional<platform::TOutputFile> CreateMemberFile(const TAPKEntry& entry,
                                                      platform::TTargetDirectory& target,
                                                      TFaultReport& report) {
  TCheckedName checked = CheckStoredName(entry.Name);
  // A refused name returns here, before the target directory is touched.
  if (!checked.Fault.empty()) {
    report.Fault("refused member name \"" + entry.Name + "\": " + checked.Fault);
    return std::nullopt;
  }
  platform::TCreateResult created = target.CreateNewFile(checked.Levels);
  switch (created.Status) {
    case platform::TCreateStatus::Created:
      return std::move(created.File);
    case platform::TCreateStatus::Exists:
      report.Fault(entry.Name + " exists already; not overwritten");
      return std::nullopt;
    case platform::TCreateStatus::Blocked:
      // BlockedLevel is an index, so + 1 includes the offending level itself: for levels a, b, c
      // and BlockedLevel 1 the message names a\b.
      report.Fault(entry.Name +
                   " not extracted: " + JoinedLevels(checked.Levels, created.BlockedLevel + 1) +
                   " is a symbolic link or not a directory");
      return std::nullopt;
    case platform::TCreateStatus::Reserved:
      report.Fault(entry.Name +
                   " not extracted: " + JoinedLevels(checked.Levels, created.BlockedLevel + 1) +
                   " is a name this system reserves");
      return std::nullopt;
  }
  // Reached only if Status holds none of the listed values; the member is then skipped without a
  // report.
  return std::nullopt;
}

// Streams the member into its new file and closes it; a failure removes the
// file and goes on up.
void WriteMemberData(TByteSource& source, const TArchiveDirectory& directory,
                     const TAPKEntry& entry, platform::TOutputFile& file) {
  try {
    ReadMemberData(source, directory, entry,
                   [&](std::span<const std::uint8_t> piece) { file.Write(piece); });
    // Inside the try, so that an EError raised while closing also discards the file.
    file.Close();
  } catch (const EError&) {
    file.Discard();
    throw;
  }
}

void ExtractMember(TByteSource& source, const TArchiveDirectory& directory, const TAPKEntry& entry,
                   platform::TTargetDirectory& target, TFaultReport& report) {
  try {
    std::optional<platform::TOutputFile> file = CreateMemberFile(entry, target, report);
    // CreateMemberFile has already reported the reason.
    if (!file) return;
    WriteMemberData(source, directory, entry, *file);
  } catch (const EError& error) {
    // Only an EError becomes a fault; other exceptions, such as std::bad_alloc, leave
    // ExtractMembers and end the loop.
    report.Fault(error.what());
    return;
  }
  platform::WriteLine(ConsoleText(entry.Name));
}

}  // namespace

void ExtractMembers(TByteSource& source, const TArchiveDirectory& directory,
                    platform::TTargetDirectory& target, TFaultReport& report) {
  for (const TAPKEntry& entry : directory.Entries) {
    ExtractMember(source, directory, entry, target, report);
  }
}

}  // namespace arkwell
