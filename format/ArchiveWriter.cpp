#include "format/ArchiveWriter.h"

#include "format/Directory.h"
#include "format/Header.h"
#include "format/Limits.h"
#include "format/Seeds.h"
#include "platform/Errors.h"
#include "transforms/Scramble.h"

namespace arkwell {

TArchiveWriter::TArchiveWriter(TByteSink& sink, const TFormatRules& rules,
                               TForcedDeflater& directory)
    : Sink_(sink),
      Rules_(rules),
      Directory_(directory),
      Header_(PlaceholderHeader(rules)),
      Position_(rules.HeaderLength) {
  WriteHeader(Sink_, Header_);
}

void TArchiveWriter::Add(const std::string& name, TStoredMember& member, bool scramble) {
  if (!EndsBelowPositionLimit(Position_, member.Bytes.size())) {
    throw ERangeError("member \"" + name + "\" would take the archive to 4 GiB or beyond");
  }
  TAPKEntry entry;
  entry.Name = name;
  entry.Offset = Position_;
  entry.OriginalSize = member.OriginalSize;
  entry.Crc = member.Crc;
  if (member.Compressed) entry.Flags |= kFlagCompressed;
  entry.StoredSize = static_cast<std::uint32_t>(member.Bytes.size());
  if (scramble) {
    ScrambleBuffer(member.Bytes, EntrySeed(entry, Rules_), Rules_.PreStep);
    entry.Flags |= kFlagScrambled;
  }
  if (!member.Bytes.empty()) Sink_.Write(member.Bytes);
  Position_ += entry.StoredSize;
  Record_.clear();
  AppendRecord(entry, Record_);
  Directory_.Append(Record_);
}

void TArchiveWriter::Finish() {
  if (Directory_.Size() >= kPositionLimit) {
    throw ERangeError("the directory does not fit its 32-bit size field");
  }
  Header_.DirOffset = Position_;
  Header_.DirSize = static_cast<std::uint32_t>(Directory_.Size());
  TBuffer stored = Directory_.Finish();
  if (!EndsBelowPositionLimit(Position_, stored.size())) {
    throw ERangeError("the directory would take the archive to 4 GiB or beyond");
  }
  ScrambleBuffer(stored, DirectorySeed(Header_.DirOffset, Header_.DirSize, Rules_), Rules_.PreStep);
  Sink_.Write(stored);
  Sink_.SeekToStart();
  WriteHeader(Sink_, Header_);
}

}  // namespace arkwell
