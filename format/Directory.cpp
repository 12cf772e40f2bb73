#include "format/Directory.h"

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

std::optional<TAPKEntries> ParseDirectory(std::span<const std::uint8_t> bytes) {
  TAPKEntries entries;
  TByteReader in(bytes);
  while (in.Remaining() > 0) {
    auto name = in.ZeroTerminated();
    if (!name || name->empty()) return std::nullopt;
    TAPKEntry entry;
    entry.Name = *name;
    auto offset = in.U32();
    auto storedSize = in.U32();
    auto flags = in.U8();
    auto originalSize = in.U32();
    auto crc = in.U32();
    auto reserved = in.U32();
    if (!reserved) return std::nullopt;  // the record was cut short
    entry.Offset = *offset;
    entry.StoredSize = *storedSize;
    entry.Flags = *flags;
    entry.OriginalSize = *originalSize;
    entry.Crc = *crc;
    entry.Reserved = *reserved;
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace arkwell
