// Attributes, opens with the check of a whole member, and reads in pieces
// through the cache.
#include "mount/ArchiveFileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "mount/MemberCursor.h"

namespace arkwell::mount {

namespace {

// Compressed members are read and cached in pieces of this many original
// bytes.
constexpr std::uint64_t kPieceSize = 64 * 1024;
// A piece this few pieces past a compressed member's cursor is reached by
// decoding the pieces between into the cache, not by a seek: the kernel's
// read-ahead asks for the next pieces on several threads at once, and a
// seek back in deflated data inflates again from a checkpoint.
constexpr std::uint64_t kReadOnPieces = 16;

int ErrnoOf(int result) {
  switch (result) {
    case ARKWELL_OK:
      return 0;
    case ARKWELL_ERROR_MEMORY:
      return ENOMEM;
    default:
      return EIO;
  }
}

// Collects a compressed member of at most one piece while it is checked, so
// that the check's pass also fills the cache.
struct TCollected {
  std::vector<std::uint8_t>* Bytes;
};

int Collect(void* context, const void* data, std::size_t size) {
  auto* bytes = static_cast<TCollected*>(context)->Bytes;
  if (bytes != nullptr) {
    const auto* begin = static_cast<const std::uint8_t*>(data);
    bytes->insert(bytes->end(), begin, begin + size);
  }
  return 0;
}

}  // namespace

class TOpenMember {
 public:
  TOpenMember(arkwell_reader& reader, const TNode& node)
      : Node(node), Cursor(reader, node.Member) {}
  const TNode& Node;
  std::mutex Lock;  // the cursor serves one read at a time
  TMemberCursor Cursor;
};

TArchiveFileSystem::TArchiveFileSystem(arkwell_reader& reader, const TMountTree& tree,
                                       TOwnership ownership, std::size_t cacheBytes)
    : Reader_(reader),
      Tree_(tree),
      Ownership_(ownership),
      Cache_(cacheBytes),
      Verdicts_(new std::atomic<std::uint8_t>[arkwell_reader_count(&reader)]()) {}

TArchiveFileSystem::~TArchiveFileSystem() = default;

struct stat TArchiveFileSystem::Attributes(TNodeNumber number, const TNode& node) const {
  struct stat attributes {};
  attributes.st_ino = number;
  attributes.st_uid = Ownership_.User;
  attributes.st_gid = Ownership_.Group;
  attributes.st_atim = attributes.st_mtim = attributes.st_ctim = Ownership_.Time;
  if (node.Directory) {
    attributes.st_mode = S_IFDIR | 0555;
    attributes.st_nlink = 2 + node.Subdirectories;
  } else {
    attributes.st_mode = S_IFREG | 0444;
    attributes.st_nlink = 1;
    attributes.st_size = static_cast<off_t>(node.Size);
    attributes.st_blocks = static_cast<blkcnt_t>((node.Size + 511) / 512);
  }
  return attributes;
}

int TArchiveFileSystem::Open(const TNode& node, TOpenMember** opened) {
  if (node.Directory) return EISDIR;
  if (const int error = Verify(node); error != 0) return error;
  try {
    auto made = std::make_unique<TOpenMember>(Reader_, node);
    TOpenMember* const handle = made.get();
    const std::lock_guard hold(OpenedLock_);
    Opened_.emplace(handle, std::move(made));
    *opened = handle;
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
  return 0;
}

int TArchiveFileSystem::Verify(const TNode& node) {
  std::atomic<std::uint8_t>& verdict = Verdicts_[node.Member];
  if (verdict.load(std::memory_order_acquire) == kUnknown) {
    const std::lock_guard hold(Verifying_[node.Member % Verifying_.size()]);
    if (verdict.load(std::memory_order_acquire) == kUnknown) {
      std::vector<std::uint8_t> small;
      const bool collect = node.Compressed && node.Size > 0 && node.Size <= kPieceSize;
      TCollected collected{collect ? &small : nullptr};
      const int result = arkwell_reader_stream(&Reader_, node.Member, Collect, &collected);
      // A broken member is so for good; a failed read or exhausted memory
      // may pass, so they are not kept.
      if (result == ARKWELL_ERROR_FORMAT || result == ARKWELL_ERROR_COMPRESSION) {
        verdict.store(kDamaged, std::memory_order_release);
      } else if (result != ARKWELL_OK) {
        return ErrnoOf(result);
      } else {
        if (collect) {
          Cache_.Keep(node.Member, 0,
                      std::make_shared<const std::vector<std::uint8_t>>(std::move(small)));
        }
        verdict.store(kSound, std::memory_order_release);
      }
    }
  }
  return verdict.load(std::memory_order_acquire) == kSound ? 0 : EIO;
}

TPiece TArchiveFileSystem::ReadPiece(TOpenMember& file, std::uint64_t piece, int& error) {
  if (TPiece held = Cache_.Find(file.Node.Member, piece)) return held;
  const std::lock_guard hold(file.Lock);
  // Another read may have decoded it on its way meanwhile.
  if (TPiece held = Cache_.Find(file.Node.Member, piece)) return held;
  std::uint64_t next = piece;
  const std::uint64_t at = file.Cursor.Position() / kPieceSize;
  if (file.Node.Compressed && at < piece && piece - at <= kReadOnPieces) next = at;
  TPiece made;
  for (; next <= piece; ++next) {
    made = DecodePiece(file, next, error);
    if (!made) return nullptr;
    Cache_.Keep(file.Node.Member, next, made);
  }
  return made;
}

TPiece TArchiveFileSystem::DecodePiece(TOpenMember& file, std::uint64_t piece, int& error) {
  const std::uint64_t start = piece * kPieceSize;
  auto bytes = std::make_shared<std::vector<std::uint8_t>>(
      static_cast<std::size_t>(std::min(kPieceSize, file.Node.Size - start)));
  error = ErrnoOf(file.Cursor.Read(start, *bytes));
  if (error != 0) return nullptr;
  return bytes;
}

int TArchiveFileSystem::Read(TOpenMember& file, std::uint64_t position,
                             std::span<std::uint8_t> out) {
  if (!file.Node.Compressed) {
    // A stored member, scrambled or not, seeks in O(log n) and decodes at
    // the speed of a copy: the range asked for costs less than a piece.
    const std::lock_guard hold(file.Lock);
    return ErrnoOf(file.Cursor.Read(position, out));
  }
  try {
    while (!out.empty()) {
      const std::uint64_t piece = position / kPieceSize;
      int error = 0;
      const TPiece bytes = ReadPiece(file, piece, error);
      if (!bytes) return error;
      const std::size_t from = static_cast<std::size_t>(position - piece * kPieceSize);
      const std::size_t taken = std::min(out.size(), bytes->size() - from);
      std::memcpy(out.data(), bytes->data() + from, taken);
      out = out.subspan(taken);
      position += taken;
    }
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
  return 0;
}

void TArchiveFileSystem::Release(TOpenMember* file) {
  std::unique_ptr<TOpenMember> released;
  const std::lock_guard hold(OpenedLock_);
  const auto found = Opened_.find(file);
  if (found == Opened_.end()) return;
  released = std::move(found->second);
  Opened_.erase(found);
}

}  // namespace arkwell::mount
