// The least-recently-used cache of decoded pieces.
#include "mount/PieceCache.h"

#include <utility>

namespace arkwell::mount {

// Keeps pieces in a list ordered by last use, with a hash map leading from member and piece number
// to the list position. One lock guards both, so they change together.
std::size_t TPieceCache::THashKey::operator()(const TKey& key) const {
  return (key.Member * 0x9E3779B97F4A7C15u) ^ key.Piece;
}

TPiece TPieceCache::Find(std::size_t member, std::uint64_t piece) {
  if (Capacity_ == 0) return nullptr;
  const std::lock_guard hold(Lock_);
  const auto found = Slots_.find(TKey{member, piece});
  if (found == Slots_.end()) return nullptr;
  // splice relinks the slot without invalidating the iterators held in the map.
  Order_.splice(Order_.begin(), Order_, found->second);
  return found->second->Bytes;
}

void TPieceCache::Keep(std::size_t member, std::uint64_t piece, TPiece bytes) {
  if (Capacity_ == 0 || bytes->size() > Capacity_) return;
  const std::lock_guard hold(Lock_);
  const TKey key{member, piece};
  if (Slots_.contains(key)) return;  // another thread read it meanwhile
  Held_ += bytes->size();
  Order_.push_front(TSlot{key, std::move(bytes)});
  Slots_.emplace(key, Order_.begin());
  while (Held_ > Capacity_) {
    const TSlot& last = Order_.back();
    Held_ -= last.Bytes->size();
    // The map entry goes first, because last refers into the slot that pop_back destroys.
    Slots_.erase(last.Key);
    Order_.pop_back();
  }
}

}  // namespace arkwell::mount
