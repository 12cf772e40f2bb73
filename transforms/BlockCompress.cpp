#include "transforms/BlockCompress.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "transforms/DeflateSettings.h"
#include "transforms/ZlibMemory.h"

namespace arkwell {

namespace {

constexpr std::size_t kDictionarySize = std::size_t{1} << kDeflateWindowBits;
constexpr std::size_t kGrowth = 256;
// The RFC 1950 header for a 32 KiB window, maximum compression, no preset
// dictionary: what zlib writes for these settings.
constexpr std::uint8_t kStreamHeader[2] = {0x78, 0xDA};
constexpr std::size_t kTrailerLength = 4;

// Runs deflate with flush until it has taken all input and, for Z_FINISH,
// ended the data; output grows as needed.
void DeflateAll(z_stream& stream, TBuffer& output, int flush, const TZlibMemory& memory) {
  for (;;) {
    std::size_t used = output.size() - stream.avail_out;
    if (stream.avail_out == 0) {
      output.resize(output.size() + kGrowth);
      stream.avail_out = static_cast<uInt>(output.size() - used);
    }
    stream.next_out = output.data() + used;
    int status = deflate(&stream, flush);
    if (status == Z_STREAM_END) return;
    if (status == Z_BUF_ERROR && flush != Z_FINISH) return;  // the flush had completed
    CheckDeflateStatus(status == Z_BUF_ERROR ? Z_STREAM_ERROR : status, memory);
    if (flush != Z_FINISH && stream.avail_out != 0) return;
  }
}

}  // namespace

std::size_t DeflateBlockCount(std::size_t n) {
  return n == 0 ? 1 : (n + kDeflateBlockSize - 1) / kDeflateBlockSize;
}

std::size_t DictionaryLength(std::size_t begin) {
  return std::min(begin, kDictionarySize);
}

TDeflatedBlock DeflateBlock(std::span<const std::uint8_t> input, std::size_t index) {
  const std::size_t begin = index * kDeflateBlockSize;
  const std::size_t end = std::min(input.size(), begin + kDeflateBlockSize);
  const std::size_t primed = DictionaryLength(begin);
  return DeflateBlock(input.subspan(begin - primed, primed), input.subspan(begin, end - begin),
                      index + 1 == DeflateBlockCount(input.size()));
}

TDeflatedBlock DeflateBlock(std::span<const std::uint8_t> dictionary,
                            std::span<const std::uint8_t> block, bool last) {
  TDeflatedBlock result;
  result.InputLength = block.size();
  result.Adler = static_cast<std::uint32_t>(adler32_z(1, block.data(), block.size()));

  TZlibMemory memory;
  z_stream stream{};
  UseZlibMemory(stream, memory);
  // Negative window bits: raw deflate, the framing is the join's.
  CheckDeflateStatus(deflateInit2(&stream, kDeflateLevel, Z_DEFLATED, -kDeflateWindowBits,
                                  kDeflateMemoryLevel, Z_DEFAULT_STRATEGY),
                     memory);
  try {
    if (!dictionary.empty()) {
      CheckDeflateStatus(
          deflateSetDictionary(&stream, dictionary.data(), static_cast<uInt>(dictionary.size())),
          memory);
    }
    result.Deflate.resize(deflateBound(&stream, block.size()) + kGrowth);
    stream.next_in = const_cast<Bytef*>(block.data());
    stream.avail_in = static_cast<uInt>(block.size());
    stream.avail_out = static_cast<uInt>(result.Deflate.size());
    DeflateAll(stream, result.Deflate, last ? Z_FINISH : Z_FULL_FLUSH, memory);
  } catch (...) {
    deflateEnd(&stream);
    throw;
  }
  result.Deflate.resize(result.Deflate.size() - stream.avail_out);
  // The output area is sized for the worst case; a member's blocks wait
  // for each other, so each keeps only its stream.
  result.Deflate.shrink_to_fit();
  int endStatus = deflateEnd(&stream);
  // A full flush leaves the deflater mid-stream, which deflateEnd reports as
  // Z_DATA_ERROR; only other failures count.
  if (endStatus != Z_DATA_ERROR) CheckDeflateStatus(endStatus, memory);
  return result;
}

std::size_t JoinedStreamLength(const std::vector<TDeflatedBlock>& blocks) {
  std::size_t length = sizeof(kStreamHeader) + kTrailerLength;
  for (const TDeflatedBlock& block : blocks) length += block.Deflate.size();
  return length;
}

void JoinDeflatedBlocks(std::vector<TDeflatedBlock>& blocks, TBuffer& output) {
  const std::size_t length = JoinedStreamLength(blocks);
  if (output.size() < length) output.resize(length);
  std::memcpy(output.data(), kStreamHeader, sizeof(kStreamHeader));
  std::size_t at = sizeof(kStreamHeader);
  uLong adler = 1;
  for (TDeflatedBlock& block : blocks) {
    if (!block.Deflate.empty()) {
      std::memcpy(output.data() + at, block.Deflate.data(), block.Deflate.size());
    }
    at += block.Deflate.size();
    adler = adler32_combine(adler, block.Adler, static_cast<z_off_t>(block.InputLength));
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
  for (std::size_t index = blocks.size(); index < count; ++index) {
    blocks.push_back(DeflateBlock(input, index));
  }
  TBuffer stream;
  JoinDeflatedBlocks(blocks, stream);
  return stream;
}

}  // namespace arkwell
