// A bounded cache of decoded pieces of members, shared by every thread that
// serves reads: a piece read once is not unscrambled and inflated again
// while it stays, and the least recently used pieces go first once the
// bytes held pass the bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace arkwell::mount {

// One piece's original bytes; shared, so that a reader copying out of it
// keeps it alive while the cache lets it go.
using TPiece = std::shared_ptr<const std::vector<std::uint8_t>>;

class TPieceCache {
 public:
  // A cache that holds at most capacity bytes of pieces; 0 holds none.
  explicit TPieceCache(std::size_t capacity) : Capacity_(capacity) {}

  // Piece number piece of member, or null when it is not held.
  TPiece Find(std::size_t member, std::uint64_t piece);
  // Holds bytes as that piece, letting the least recently used go until the
  // bound holds again; a piece larger than the bound is not held.
  void Keep(std::size_t member, std::uint64_t piece, TPiece bytes);

 private:
  struct TKey {
    std::size_t Member;
    std::uint64_t Piece;
    bool operator==(const TKey&) const = default;
  };
  struct THashKey {
    std::size_t operator()(const TKey& key) const;
  };
  struct TSlot {
    TKey Key;
    TPiece Bytes;
  };
  using TOrder = std::list<TSlot>;  // most recently used first

  const std::size_t Capacity_;
  std::mutex Lock_;
  std::size_t Held_ = 0;
  TOrder Order_;
  std::unordered_map<TKey, TOrder::iterator, THashKey> Slots_;
};

}  // namespace arkwell::mount
