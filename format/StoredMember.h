// A member's stored form, before scrambling: its original bytes, or their
// zlib stream where that is strictly shorter, and the CRC-32 of the original
// bytes. Made at once (StoreMember) or in parts that may run at once on
// different threads (TStoreInParts); both give the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "transforms/BlockCompress.h"
#include "transforms/Buffer.h"

namespace arkwell {

struct TStoredMember {
  TBuffer Bytes;                   // the bytes as stored, before scrambling
  std::uint32_t OriginalSize = 0;  // below 2 GiB
  std::uint32_t Crc = 0;           // CRC-32 of the original bytes
  bool Compressed = false;         // Bytes are the zlib stream of the original bytes
};

// What TStoreInParts finds besides the stored bytes.
struct TStoredForm {
  std::uint32_t Crc = 0;
  bool Compressed = false;
};

// Part 0 takes the CRC-32. Bytes to compress that are longer than one deflate
// block have one more part per block (BlockCompress.h); shorter ones are
// compressed whole in part 0 with CompressBuffer.
class TStoreInParts {
 public:
  // bytes: the original bytes, not owned; they stay in place, touched by
  // nobody else, until Finish returns. compress: keep their zlib stream where
  // it is strictly shorter.
  TStoreInParts(TBuffer& bytes, bool compress);

  std::size_t Parts() const { return 1 + Blocks_.size(); }
  // Runs part index; each part runs exactly once, on any thread. Never
  // throws: a failure is kept for Finish.
  void RunPart(std::size_t index) noexcept;
  // Once every part has run (and that is visible to the calling thread):
  // makes bytes the stored bytes. Raises the failure of the lowest-numbered
  // part that failed (ECompressionError, std::bad_alloc), so that the error
  // does not depend on the order in which the parts ran; bytes then still
  // hold the original bytes.
  TStoredForm Finish();

 private:
  void RunPartOrThrow(std::size_t index);
  TStoredForm Complete();
  bool InBlocks() const { return !Blocks_.empty(); }

  TBuffer& Bytes_;
  bool Compress_;
  std::vector<TDeflatedBlock> Blocks_;        // empty unless compressed in blocks
  std::vector<std::exception_ptr> Failures_;  // by part
  TStoredForm Form_;                          // as far as part 0 found it
};

// The stored form of bytes, made on the calling thread. Raises ERangeError
// for 2 GiB or more, ECompressionError when zlib fails and std::bad_alloc
// when memory runs out.
TStoredMember StoreMember(TBuffer bytes, bool compress);

}  // namespace arkwell
