// The serialized directory: one record per member, back to back, in list
// order, with no count, terminator or header of its own.
//
//   offset 0    n bytes  Name          stored name, no length prefix
//   offset n    1 byte   terminator    0
//   offset n+1  4 bytes  Offset        little-endian, like every field below
//   offset n+5  4 bytes  StoredSize
//   offset n+9  1 byte   Flags
//   offset n+10 4 bytes  OriginalSize
//   offset n+14 4 bytes  Crc
//   offset n+18 4 bytes  Reserved
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>

#include "format/Records.h"

namespace arkwell {

// Bytes of a record beyond its name.
inline constexpr std::size_t kRecordFixedLength = 22;

// A new buffer, owned by the caller, holding the records of entries in order.
// An empty list gives an empty buffer.
TBuffer SerializeDirectory(const TAPKEntries& entries);

// Appends entry's record to bytes.
void AppendRecord(const TAPKEntry& entry, TBuffer& bytes);

// Splits serialized records fed in pieces of any size, as they come out of an
// inflater, into entries: each record is handed on as soon as its last byte
// arrives, and only the one record still incomplete is kept between pieces
// (its name scanned once, however many pieces it spans).
class TRecordSplitter {
 public:
  using TRecordSink = std::function<void(TAPKEntry&&)>;

  // Hands every record that bytes complete to sink, in order. False when the
  // bytes cannot be records (an empty name); the splitter is then spent, as
  // it is when sink throws.
  bool Feed(std::span<const std::uint8_t> bytes, const TRecordSink& sink);
  // True when the bytes fed so far end with a whole record, or were none.
  bool AtRecordBoundary() const { return Pending_.empty(); }

 private:
  TBuffer Pending_;          // the incomplete record's bytes
  std::size_t Scanned_ = 0;  // of them, how many are known to hold no terminator
  bool Failed_ = false;
};

// Splits serialized records back into entries. Empty when the bytes are not
// whole records with nothing left over (an empty name is not a record).
std::optional<TAPKEntries> ParseDirectory(std::span<const std::uint8_t> bytes);

}  // namespace arkwell
