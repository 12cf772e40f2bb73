#include "archiver/MemberWriter.h"

#include "format/Directory.h"
#include "format/Limits.h"
#include "platform/ConsoleText.h"
#include "platform/Errors.h"
#include "transforms/Scramble.h"

namespace arkwell {

TMemberWriter::TMemberWriter(platform::TFile& archive, std::uint32_t dataStart,
                             const TKeying& keying, bool preStep, bool scramble,
                             TDeflateOnWorkers* directory)
    : Archive_(archive),
      Position_(dataStart),
      Keying_(keying),
      PreStep_(preStep),
      Scramble_(scramble),
      Directory_(directory) {}

void TMemberWriter::Commit(TMember& member) {
  if (!member.StoredName.empty()) platform::WriteLine(ConsoleText(member.StoredName));
  if (!member.Warning.empty()) {
    platform::WriteLine(ConsoleText(member.Warning));
    return;
  }
  if (member.Failure) std::rethrow_exception(member.Failure);
  if (!EndsBelowPositionLimit(Position_, member.Data.size())) {
    throw ERangeError("member \"" + member.StoredName +
                      "\" would take the archive to 4 GiB or beyond");
  }

  TAPKEntry entry;
  entry.Name = member.StoredName;
  entry.Offset = Position_;
  entry.OriginalSize = member.OriginalSize;
  entry.Crc = member.Crc;
  if (member.Compressed) entry.Flags |= kFlagCompressed;
  entry.StoredSize = static_cast<std::uint32_t>(member.Data.size());
  if (Scramble_) {
    ScrambleBuffer(member.Data, EntrySeed(entry, Keying_), PreStep_);
    entry.Flags |= kFlagScrambled;
  }
  if (!member.Data.empty()) Archive_.Write(member.Data);
  Position_ += entry.StoredSize;
  if (Directory_ != nullptr) {
    Record_.clear();
    AppendRecord(entry, Record_);
    Directory_->Append(Record_);
  }
  Entries_.push_back(std::move(entry));
}

}  // namespace arkwell
