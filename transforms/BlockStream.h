// The zlib stream of BlockCompress.h made while the input comes, a block at
// a time, for an input too large to hold: the same bytes as the blocks of
// the whole input joined (JoinDeflatedBlocks), while no more than one block
// and its dictionary are held.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "transforms/Buffer.h"

namespace arkwell {

class TBlockStream {
 public:
  using TOut = std::function<void(std::span<const std::uint8_t>)>;

  // total: the length of the whole input, known ahead, since its last block
  // ends the deflate data. out is handed the stream's bytes in order, in
  // pieces, and must outlive the stream.
  TBlockStream(std::uint64_t total, TOut out);

  // Takes the next bytes of the input (no more than total in all) and hands
  // out the stream of each block they complete. Raises ECompressionError
  // when zlib fails, std::bad_alloc, and what out raises.
  void Feed(std::span<const std::uint8_t> input);
  // Once every byte is fed: hands out the end of the stream (the Adler-32).
  void End();

  // The stream's length so far.
  std::uint64_t Length() const { return Length_; }

 private:
  void Put(std::span<const std::uint8_t> bytes);
  void DeflateHeld(bool last);

  std::uint64_t Total_;
  TOut Out_;
  std::uint64_t Fed_ = 0;
  std::uint64_t Length_ = 0;
  TBuffer Dictionary_;  // the 32 KiB before the held block
  TBuffer Held_;        // the block being gathered
  unsigned long Adler_ = 1;
  bool Ended_ = false;
};

}  // namespace arkwell
