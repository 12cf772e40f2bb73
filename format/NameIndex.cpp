#include "format/NameIndex.h"

#include <functional>
#include <string_view>

namespace arkwell {

namespace {

std::uint32_t NameHash(const std::string& name) {
  const std::uint64_t hash = std::hash<std::string_view>()(name);
  return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

std::size_t IndexOf(std::uint64_t slot) {
  return static_cast<std::size_t>(slot & 0xFFFFFFFFu) - 1;
}

}  // namespace

// Multiplicative (Fibonacci) hashing: the top Bits_ bits of hash times 2^32
// over the golden ratio, so that the home slot follows from the stored hash
// alone when the table grows.
std::size_t TNameIndex::Home(std::uint32_t hash) const {
  return static_cast<std::size_t>((hash * 0x9E3779B1u) >> (32 - Bits_));
}

void TNameIndex::Grow() {
  std::vector<std::uint64_t> old = std::move(Slots_);
  Bits_ = Bits_ == 0 ? 4 : Bits_ + 1;
  Slots_.assign(std::size_t{1} << Bits_, 0);
  const std::size_t mask = Slots_.size() - 1;
  for (std::uint64_t slot : old) {
    if (slot == 0) continue;
    std::size_t at = Home(static_cast<std::uint32_t>(slot >> 32));
    while (Slots_[at] != 0) at = (at + 1) & mask;
    Slots_[at] = slot;
  }
}

bool TNameIndex::Add(std::size_t index) {
  if ((Used_ + 1) * 2 > Slots_.size()) Grow();
  const std::string& name = Entries_[index].Name;
  const std::uint32_t hash = NameHash(name);
  const std::size_t mask = Slots_.size() - 1;
  for (std::size_t at = Home(hash);; at = (at + 1) & mask) {
    const std::uint64_t slot = Slots_[at];
    if (slot == 0) {
      Slots_[at] = std::uint64_t{hash} << 32 | (index + 1);
      ++Used_;
      return true;
    }
    if (slot >> 32 == hash && Entries_[IndexOf(slot)].Name == name) return false;
  }
}

}  // namespace arkwell
