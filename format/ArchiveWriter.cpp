/*
 * Keeps one running position and turns each member into sink bytes plus one directory record. A
 * member comes whole through Add, or in pieces between a Begin call and EndMember, which share the
 * Pending fields. Only Record moves Position_, so each offset follows from the header length and
 * the stored sizes before it. Finish appends the directory at the position reached, then goes back
 * to fill in the header.
 */
#include "format/ArchiveWriter.h"

#include <stdexcept>

#include "format/Directory.h"
#include "format/Header.h"
#include "format/Limits.h"
#include "format/Seeds.h"
#include "platform/Errors.h"
#include "transforms/Scramble.h"

namespace arkwell {

// Position_ starts at the header length without asking the sink, so offsets count from where the
// archive begins, even in a buffer that already held bytes.
TArchiveWriter::TArchiveWriter(TByteSink& sink, const TFormatRules& rules,
                               TForcedDeflater& directory)
    : Sink_(sink),
      Rules_(rules),
      Directory_(directory),
      Header_(PlaceholderHeader(rules)),
      Position_(rules.HeaderLength) {
  WriteHeader(Sink_, Header_);
}

TAPKEntry TArchiveWriter::NextEntry(const std::string& name, std::uint64_t storedSize) const {
  if (!EndsBelowPositionLimit(Position_, storedSize)) {
    throw ERangeError("member \"" + name + "\" would take the archive to 4 GiB or beyond");
  }
  TAPKEntry entry;
  entry.Name = name;
  entry.Offset = Position_;
  // The cast loses nothing, because the check above has refused a size that would reach 4 GiB.
  entry.StoredSize = static_cast<std::uint32_t>(storedSize);
  return entry;
}

void TArchiveWriter::Record(const TAPKEntry& entry) {
  // Advances only once the member's bytes are written: a first member of 100 stored bytes after a
  // 13-byte header has Offset 13, and the next one gets 113.
  Position_ += entry.StoredSize;
  Record_.clear();
  AppendRecord(entry, Record_);
  Directory_.Append(Record_);
}

void TArchiveWriter::Add(const std::string& name, TStoredMember& member, bool scramble) {
  TAPKEntry entry = NextEntry(name, member.Bytes.size());
  entry.OriginalSize = member.OriginalSize;
  entry.Crc = member.Crc;
  if (member.Compressed) entry.Flags |= kFlagCompressed;
  if (scramble) {
    // The seed takes the CRC-32, so entry must carry it by now. The caller's buffer is left
    // scrambled.
    ScrambleBuffer(member.Bytes, EntrySeed(entry, Rules_), Rules_.PreStep);
    entry.Flags |= kFlagScrambled;
  }
  // An empty member writes nothing but still gets its record.
  if (!member.Bytes.empty()) Sink_.Write(member.Bytes);
  Record(entry);
}

void TArchiveWriter::BeginMember(const std::string& name, std::uint32_t size) {
  Pending_ = NextEntry(name, size);
  Pending_.OriginalSize = size;
  PendingReceived_ = 0;
  PendingCrc_.Reset();
  // Drops the scrambler of an earlier member, which would make AppendToMember refuse this one.
  PendingScrambler_.reset();
  PendingPrepared_ = false;
}

void TArchiveWriter::BeginScrambledMember(const std::string& name, std::uint32_t size,
                                          std::uint32_t crc) {
  // Must come first: it replaces the whole of Pending_ and would wipe the CRC-32 and flag set
  // below.
  BeginMember(name, size);
  Pending_.Crc = crc;
  Pending_.Flags |= kFlagScrambled;
  PendingScrambler_.emplace(EntrySeed(Pending_, Rules_), Rules_.PreStep);
}

// PendingCrc_ is left alone here: the pieces are compressed bytes while crc is that of the
// original ones, so EndMember checks only their length.
void TArchiveWriter::BeginPreparedMember(const std::string& name, std::uint32_t size,
                                         std::uint32_t storedSize, std::uint32_t crc,
                                         bool scramble) {
  Pending_ = NextEntry(name, storedSize);
  Pending_.OriginalSize = size;
  Pending_.Crc = crc;
  Pending_.Flags = kFlagCompressed;
  PendingReceived_ = 0;
  PendingScrambler_.reset();
  PendingPrepared_ = true;
  if (scramble) {
    Pending_.Flags |= kFlagScrambled;
    PendingScrambler_.emplace(EntrySeed(Pending_, Rules_), Rules_.PreStep);
  }
}

void TArchiveWriter::AppendToPreparedMember(std::span<std::uint8_t> piece) {
  if (!PendingPrepared_) throw std::logic_error("a member's stored bytes for one begun otherwise");
  // PendingReceived_ never exceeds StoredSize, so the subtraction cannot wrap. With 8 of 10 bytes
  // received, a piece of 2 passes and one of 3 is refused.
  if (piece.size() > Pending_.StoredSize - PendingReceived_) {
    throw std::runtime_error("member \"" + Pending_.Name + "\" came out longer than before");
  }
  if (PendingScrambler_) PendingScrambler_->Apply(piece);
  if (!piece.empty()) Sink_.Write(piece);
  PendingReceived_ += piece.size();
}

void TArchiveWriter::AppendToMember(std::span<const std::uint8_t> piece) {
  if (PendingScrambler_ || PendingPrepared_)
    throw std::logic_error("a scrambled member handed over unscrambled");
  if (piece.size() > Pending_.StoredSize - PendingReceived_) {
    throw std::logic_error("member \"" + Pending_.Name + "\" handed over past its size");
  }
  PendingCrc_.Update(piece);
  if (!piece.empty()) Sink_.Write(piece);
  PendingReceived_ += piece.size();
}

void TArchiveWriter::AppendToScrambledMember(std::span<std::uint8_t> piece) {
  if (!PendingScrambler_ || PendingPrepared_)
    throw std::logic_error("a member scrambled that was not begun so");
  if (piece.size() > Pending_.StoredSize - PendingReceived_) {
    throw std::logic_error("member \"" + Pending_.Name + "\" handed over past its size");
  }
  // The CRC-32 is that of the original bytes, so it must be taken before Apply overwrites the
  // piece.
  PendingCrc_.Update(piece);
  PendingScrambler_->Apply(piece);
  if (!piece.empty()) Sink_.Write(piece);
  PendingReceived_ += piece.size();
}

void TArchiveWriter::EndMember() {
  if (PendingPrepared_) {
    if (PendingReceived_ != Pending_.StoredSize) {
      throw std::runtime_error("member \"" + Pending_.Name + "\" came out shorter than before");
    }
    Record(Pending_);
    return;
  }
  if (PendingReceived_ != Pending_.StoredSize) {
    throw std::logic_error("member \"" + Pending_.Name + "\" ended short of its size");
  }
  const std::uint32_t crc = PendingCrc_.Final();
  // The scrambler was seeded from the CRC-32 given at the start, so a different one cannot simply
  // be recorded: the seed made from the record would no longer match the bytes written. An
  // unscrambled member just takes the computed value.
  if (PendingScrambler_ && crc != Pending_.Crc) {
    throw std::runtime_error("member \"" + Pending_.Name +
                             "\": its bytes changed since their CRC-32 was taken");
  }
  Pending_.Crc = crc;
  Record(Pending_);
}

void TArchiveWriter::Finish() {
  if (Directory_.Size() >= kPositionLimit) {
    throw ERangeError("the directory does not fit its 32-bit size field");
  }
  Header_.DirOffset = Position_;
  // This is the length of the records before compression, checked above to fit 32 bits. It and
  // DirOffset must be set before the seed below is made from them.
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
