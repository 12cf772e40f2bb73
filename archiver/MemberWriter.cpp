#include "archiver/MemberWriter.h"

#include "platform/ConsoleText.h"
#include "platform/Platform.h"

namespace arkwell {

void TMemberWriter::Commit(TMember& member) {
  if (!member.StoredName.empty()) platform::WriteLine(ConsoleText(member.StoredName));
  if (!member.Warning.empty()) {
    platform::WriteLine(ConsoleText(member.Warning));
    return;
  }
  if (member.Failure) std::rethrow_exception(member.Failure);
  TStoredMember stored{std::move(member.Data), member.OriginalSize, member.Crc, member.Compressed};
  Archive_.Add(member.StoredName, stored, Scramble_);
}

}  // namespace arkwell
