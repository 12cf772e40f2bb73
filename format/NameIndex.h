// Finds a name again among the entries read so far, without a copy of any
// name: a table of (hash, entry number) pairs, open addressing with linear
// probing, at most half full, so 8 to 32 bytes a name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "format/Records.h"

namespace arkwell {

class TNameIndex {
 public:
  // entries is the list being filled; it must outlive the index and only
  // grow. It holds fewer than 2^32 - 1 entries (records are at least 23
  // bytes, DirSize is 32-bit).
  explicit TNameIndex(const TAPKEntries& entries) : Entries_(entries) {}

  // Adds entries[index]; false, and nothing added, when an entry added
  // before has the same name.
  bool Add(std::size_t index);

 private:
  void Grow();
  std::size_t Home(std::uint32_t hash) const;

  const TAPKEntries& Entries_;
  std::vector<std::uint64_t> Slots_;  // 0 empty, else hash << 32 | (index + 1)
  std::size_t Used_ = 0;
  unsigned Bits_ = 0;  // Slots_.size() is 2^Bits_
};

}  // namespace arkwell
