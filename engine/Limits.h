// Every limit and batch size of the engine, each with its one name: the
// descriptors held open, the memory in flight, the sizes work is handed out
// in. None of them changes a byte of an archive or a line of a console; they
// bound what a run holds and set how it spreads over the threads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "transforms/BlockCompress.h"

namespace arkwell {

// ---- Descriptors ----

// Directories the walk holds open at once besides the source root: a tree of
// ordinary depth never releases one, and a deep one stays far below any limit
// on descriptors.
inline constexpr std::size_t kWalkHeldLevels = 64;

// Directories whose openers members waiting to be read may hold at once (each
// holds a descriptor), a member holding an open file counting as one.
inline constexpr std::size_t kPendingHeldDirectories = 64;

// Levels of the last extracted member's directory that stay open
// (LevelCache.h), the deepest ones.
inline constexpr std::size_t kKeptLevels = 32;

// Directories that members not yet extracted may hold open, beyond those kept:
// a bound on open descriptors whatever the archive.
inline constexpr std::size_t kExtractHeldLevels = 64;

// ---- Memory ----

// Bytes that members in flight may be charged (ParallelPipeline.h): enough to
// keep many workers busy on small files, and to read the next of several
// 100 MB members while the last is compressed (at 256 MiB the workers waited
// 100 ms for each), and a bound on memory however large the tree.
inline constexpr std::size_t kInFlightBudget = std::size_t{512} << 20;

// What a member costs in flight besides its bytes and its name (entry,
// task), so that a run of empty files is bounded too.
inline constexpr std::size_t kMemberOverhead = 1024;

// A stored member larger than this is read by its commit in pieces of this
// size, straight into the archive: large enough that a read and a write each
// move a good share of a megabyte, small enough to stay in the processor's
// cache between them.
inline constexpr std::size_t kStreamPiece = 256 * 1024;

// Member buffers of this size or more are backed by large pages.
inline constexpr std::size_t kLargeBuffer = std::size_t{32} << 20;

// At most this many members of an archive are between being prepared and
// being finished, so that a caller can keep their state in a ring of this
// many slots.
inline constexpr std::size_t kMembersInFlight = 4096;

// ---- Batches ----

// Members up to one deflate block are read and digested by a worker in one
// go (one part); larger ones are read on the walk's thread, block by block.
inline constexpr std::size_t kSmallMember = kDeflateBlockSize;

// Small members go to a worker in batches of about this many bytes or
// members: enough to pay for a worker's wake-up, few enough to keep every
// worker busy on a tree of small files.
inline constexpr std::size_t kReadBatchBytes = 64 * 1024;
inline constexpr std::size_t kReadBatchMembers = 32;

// A block of the directory is fed to its deflate stream on a worker once this
// much of it has arrived: a feed is worth a wake-up from about this many
// bytes, the records taking about 1 us a byte at level 9.
inline constexpr std::size_t kDirectoryFeedBytes = 16 * 1024;

// An archive's members are extracted or tested in batches (one worker's,
// member after member) of at most this much data or this many members, an
// extraction batch ending with its directory too, so that large members and
// large directories still spread over the workers.
inline constexpr std::uint64_t kMemberBatchBytes = 1 << 20;
inline constexpr std::size_t kMemberBatchMembers = 256;

}  // namespace arkwell
