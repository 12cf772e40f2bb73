/*
 * Cuts a buffer into fixed-size blocks, deflates each one and glues the results into a single zlib
 * stream. The index form of DeflateBlock works out a block's range, dictionary and last flag, then
 * hands them to the form that calls zlib. Each result carries its own checksum and input length,
 * which is all the join needs, so the input is no longer read by then. The join relies on the
 * blocks being complete and in input order.
 */
#include "transforms/BlockCompress.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "transforms/DeflateSettings.h"
#include "transforms/DeflateStream.h"

namespace arkwell {

namespace {

constexpr std::size_t kDictionarySize = std::size_t{1} << kDeflateWindowBits;
// The RFC 1950 header for a 32 KiB window, maximum compression, no preset
// dictionary: what zlib writes for these settings.
constexpr std::uint8_t kStreamHeader[2] = {0x78, 0xDA};
constexpr std::size_t kTrailerLength = 4;

}  // namespace

std::size_t DeflateBlockCount(std::size_t n) {
  // Rounds up: 262,144 bytes give one block and 262,145 give two. Empty input still needs a block,
  // since the last block is what ends the deflate data.
  return n == 0 ? 1 : (n + kDeflateBlockSize - 1) / kDeflateBlockSize;
}

std::size_t DictionaryLength(std::size_t begin) {
  return std::min(begin, kDictionarySize);
}

TDeflatedBlock DeflateBlock(std::span<const std::uint8_t> input, std::size_t index) {
  const std::size_t begin = index * kDeflateBlockSize;
  const std::size_t end = std::min(input.size(), begin + kDeflateBlockSize);
  const std::size_t primed = DictionaryLength(begin);
  // Block 0 has no dictionary; block 1 begins at 262,144 and is primed from 229,376 on.
  return DeflateBlock(input.subspan(begin - primed, primed), input.subspan(begin, end - begin),
                      index + 1 == DeflateBlockCount(input.size()));
}

TDeflatedBlock DeflateBlock(std::span<const std::uint8_t> dictionary,
                            std::span<const std::uint8_t> block, bool last) {
  TDeflatedBlock result;
  result.InputLength = block.size();
  // Starts from 1, the Adler-32 of no bytes, so the checksum does not depend on the blocks before
  // it.
  result.Adler = static_cast<std::uint32_t>(adler32_z(1, block.data(), block.size()));
  TDeflateStream::OfThisThread().Deflate(dictionary, block, last, result.Deflate);
  return result;
}

std::size_t JoinedStreamLength(const std::vector<TDeflatedBlock>& blocks) {
  std::size_t length = sizeof(kStreamHeader) + kTrailerLength;
  for (const TDeflatedBlock& block : blocks) length += block.Deflate.size();
  return length;
}

void JoinDeflatedBlocks(std::vector<TDeflatedBlock>& blocks, TBuffer& output) {
  const std::size_t length = JoinedStreamLength(blocks);
  // Only grows here: a longer output keeps its size until the end, when the last resize cuts off
  // what lies behind the trailer.
  if (output.size() < length) output.resize(length);
  std::memcpy(output.data(), kStreamHeader, sizeof(kStreamHeader));
  std::size_t at = sizeof(kStreamHeader);
  uLong adler = 1;
  for (TDeflatedBlock& block : blocks) {
    if (!block.Deflate.empty()) {
      std::memcpy(output.data() + at, block.Deflate.data(), block.Deflate.size());
    }
    at += block.Deflate.size();
    // The combination needs the length of the uncompressed block, not of its deflate data.
    adler = adler32_combine(adler, block.Adler, static_cast<z_off_t>(block.InputLength));
    // Assigning a fresh buffer gives the memory back, so it falls as the output fills.
    block.Deflate = TBuffer();
  }
  for (int shift = 24; shift >= 0; shift -= 8) {
    output[at++] = static_cast<std::uint8_t>(adler >> shift);  // RFC 1950: big-endian
  }
  output.resize(length);
}

TBuffer FinishBlockStream(std::span<const std::uint8_t> input, std::vector<TDeflatedBlock> blocks) {
  const std::size_t count = DeflateBlockCount(input.size());
  blocks.reserve(count);
  // Resumes at the first block not yet supplied, so those passed in must be the leading ones
  // without gaps.
  for (std::size_t index = blocks.size(); index < count; ++index) {
    blocks.push_back(DeflateBlock(input, index));
  }
  TBuffer stream;
  JoinDeflatedBlocks(blocks, stream);
  return stream;
}

}  // namespace arkwell
