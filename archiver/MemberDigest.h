// A member's digest (CRC-32 and, when asked, compression) cut into parts that
// may run at once on different threads.
//
// Part 0 takes the CRC-32. A member that is compressed and longer than one
// deflate block has one more part per block (BlockCompress.h); a shorter one
// is compressed whole in part 0 with CompressBuffer. Finish then sets the
// member's Crc, Compressed and Data, or its Failure: the failure of the
// lowest-numbered part that failed, so the result does not depend on the
// order in which the parts ran.
#pragma once

#include <cstddef>
#include <exception>
#include <vector>

#include "archiver/Member.h"
#include "transforms/BlockCompress.h"

namespace arkwell {

class TMemberDigest {
 public:
  // member: one that adds an entry; not owned, it must stay in place until
  // Finish returns.
  TMemberDigest(TMember& member, bool compress);

  std::size_t Parts() const { return 1 + Blocks_.size(); }
  // Runs part index; each part runs exactly once, on any thread. Never
  // throws: a failure is kept for Finish.
  void RunPart(std::size_t index) noexcept;
  // Once every part has run (and that is visible to the calling thread):
  // completes the member. Never throws.
  void Finish() noexcept;

 private:
  void RunPartOrThrow(std::size_t index);
  void Complete();
  bool InBlocks() const { return !Blocks_.empty(); }

  TMember& Member_;
  bool Compress_;
  std::vector<TDeflatedBlock> Blocks_;        // empty unless compressed in blocks
  std::vector<std::exception_ptr> Failures_;  // by part
  std::uint32_t Crc_ = 0;
  bool CompressedWhole_ = false;
};

}  // namespace arkwell
