// One block of BlockCompress.h deflated while its bytes still arrive, on a
// deflate stream of its own: Append feeds each piece as it comes, Finish ends
// the block as a middle one or the last. The bytes are those of DeflateBlock
// over the same dictionary and block, however the block was cut into pieces:
// zlib takes its decisions by the bytes seen, not by how they were handed
// over, as long as nothing is flushed in between.
//
// Threading: one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "transforms/BlockCompress.h"

namespace arkwell {

class TGrowingBlock {
 public:
  // dictionary: the bytes before the block, as for DeflateBlock. Raises
  // ECompressionError or std::bad_alloc when zlib cannot start.
  explicit TGrowingBlock(std::span<const std::uint8_t> dictionary);
  ~TGrowingBlock();
  TGrowingBlock(const TGrowingBlock&) = delete;
  TGrowingBlock& operator=(const TGrowingBlock&) = delete;

  // Deflates the next bytes of the block. Raises ECompressionError or
  // std::bad_alloc; the block is then only to be destroyed.
  void Append(std::span<const std::uint8_t> bytes);
  // Ends the block: with a full flush, or when last with the end of the
  // deflate data. Called once; raises as Append.
  TDeflatedBlock Finish(bool last);

 private:
  struct TStream;
  std::unique_ptr<TStream> Stream_;
  TDeflatedBlock Block_;
};

}  // namespace arkwell
