/*
 * Turns entries into packed records and back. AppendRecord sets the field order, which ReadRecord
 * has to repeat. TRecordSplitter finds a record's end from its name's terminator and the fixed
 * tail, and keeps an unfinished rest for the next Feed. ParseDirectory runs it once over a whole
 * buffer and accepts only an empty rest.
 */
#include "format/Directory.h"

#include <algorithm>

#include "format/ByteCursor.h"

namespace arkwell {

TBuffer SerializeDirectory(const TAPKEntries& entries) {
  std::size_t length = 0;
  for (const TAPKEntry& entry : entries) length += entry.Name.size() + kRecordFixedLength;
  TBuffer bytes;
  bytes.reserve(length);
  for (const TAPKEntry& entry : entries) AppendRecord(entry, bytes);
  return bytes;
}

void AppendRecord(const TAPKEntry& entry, TBuffer& bytes) {
  TByteWriter out(bytes);
  out.Bytes(entry.Name);
  out.U8(0);
  out.U32(entry.Offset);
  out.U32(entry.StoredSize);
  out.U8(entry.Flags);
  out.U32(entry.OriginalSize);
  out.U32(entry.Crc);
  out.U32(entry.Reserved);
}

namespace {

// The entry of one whole record, which record holds exactly.
TAPKEntry ReadRecord(std::span<const std::uint8_t> record) {
  // The reads are dereferenced unchecked because Feed passes a span that holds the terminator and
  // the full fixed part.
  TByteReader in(record);
  TAPKEntry entry;
  entry.Name = *in.ZeroTerminated();
  entry.Offset = *in.U32();
  entry.StoredSize = *in.U32();
  entry.Flags = *in.U8();
  entry.OriginalSize = *in.U32();
  entry.Crc = *in.U32();
  entry.Reserved = *in.U32();
  return entry;
}

}  // namespace

bool TRecordSplitter::Feed(std::span<const std::uint8_t> bytes, const TRecordSink& sink) {
  if (Failed_) return false;
  // If sink throws, this stays set: records already handed on are still in Pending_ and would be
  // delivered twice.
  Failed_ = true;  // until this piece is through
  Pending_.insert(Pending_.end(), bytes.begin(), bytes.end());
  const std::span<const std::uint8_t> pending(Pending_);
  std::size_t start = 0;           // the first record not handed on
  std::size_t scanned = Scanned_;  // bytes from start known to hold no terminator
  for (;;) {
    const auto name = pending.begin() + static_cast<std::ptrdiff_t>(start);
    const auto zero = std::find(name + static_cast<std::ptrdiff_t>(scanned), pending.end(), 0);
    const auto nameLength = static_cast<std::size_t>(zero - name);
    if (zero == pending.end()) {
      scanned = nameLength;
      break;
    }
    if (nameLength == 0) return false;
    const std::size_t length = nameLength + kRecordFixedLength;
    if (pending.size() - start < length) {
      // The terminator is found but the tail is not complete: a 3-byte name needs 25 bytes in all.
      // The next Feed starts its search right at the terminator.
      scanned = nameLength;
      break;
    }
    sink(ReadRecord(pending.subspan(start, length)));
    start += length;
    scanned = 0;
  }
  // Erasing once after the loop moves the remaining bytes once, not once per record, and keeps the
  // pending span valid until then.
  Pending_.erase(Pending_.begin(), Pending_.begin() + static_cast<std::ptrdiff_t>(start));
  Scanned_ = scanned;
  Failed_ = false;
  return true;
}

std::optional<TAPKEntries> ParseDirectory(std::span<const std::uint8_t> bytes) {
  TAPKEntries entries;
  TRecordSplitter splitter;
  const bool records =
      splitter.Feed(bytes, [&](TAPKEntry&& entry) { entries.push_back(std::move(entry)); });
  if (!records || !splitter.AtRecordBoundary()) return std::nullopt;
  return entries;
}

}  // namespace arkwell
