// Deflate of a buffer as independent blocks joined into one zlib stream, so
// that the blocks of one large member can be compressed on several threads.
//
// The buffer is cut into blocks of kDeflateBlockSize bytes (the last one
// shorter, possibly empty). Each block is deflated on its own with the
// settings of DeflateSettings.h, primed with the 32 KiB before it as its
// dictionary, and ends with a full flush; the last one ends the deflate data.
// Behind the header 78 DA and followed by the Adler-32 of the whole buffer,
// combined from the blocks', they form one conforming zlib stream. The block
// size is fixed, so the bytes never depend on how many threads compress. A
// buffer of one block gives the same bytes as CompressBuffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "transforms/Buffer.h"

namespace arkwell {

// Measured on 166 MB of text (the C headers and documentation of a Debian
// system, concatenated): one stream 30,293,601 bytes; blocks of 64 KiB cost
// 0.093% more, 128 KiB 0.044%, 256 KiB 0.029%, 1 MiB 0.006%.
inline constexpr std::size_t kDeflateBlockSize = 256 * 1024;

// How many blocks n bytes are deflated in: at least one.
std::size_t DeflateBlockCount(std::size_t n);

// One block's share of the stream.
struct TDeflatedBlock {
  TBuffer Deflate;          // raw deflate data, ending byte-aligned
  std::uint32_t Adler = 1;  // Adler-32 of the block's input
  std::size_t InputLength = 0;
};

// Deflates block index of input. Only reads input, so distinct blocks of one
// input may be deflated at once on different threads. Raises
// ECompressionError when zlib fails and std::bad_alloc when memory runs out.
TDeflatedBlock DeflateBlock(std::span<const std::uint8_t> input, std::size_t index);

// The same for a block given on its own: dictionary is the input's last
// min(32 KiB, bytes before the block) bytes before it, and last tells whether
// it is the input's last block. Lets a block be deflated before the input's
// end is known.
TDeflatedBlock DeflateBlock(std::span<const std::uint8_t> dictionary,
                            std::span<const std::uint8_t> block, bool last);

// How many bytes before a block starting at begin are its dictionary.
std::size_t DictionaryLength(std::size_t begin);

// Length of the zlib stream that joins blocks (every block of one input, in
// order).
std::size_t JoinedStreamLength(const std::vector<TDeflatedBlock>& blocks);

// Makes output the zlib stream that joins blocks, releasing each block once
// copied. output's old contents are overwritten front to back, so output may
// be the blocks' input once every block has been deflated.
void JoinDeflatedBlocks(std::vector<TDeflatedBlock>& blocks, TBuffer& output);

// The zlib stream of input, given its first blocks.size() blocks deflated
// already: deflates the rest on the calling thread and joins them all.
TBuffer FinishBlockStream(std::span<const std::uint8_t> input, std::vector<TDeflatedBlock> blocks);

}  // namespace arkwell
