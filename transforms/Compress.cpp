#include "transforms/Compress.h"

#include <zlib.h>

#include <array>
#include <new>
#include <vector>

#include "transforms/BlockCompress.h"
#include "transforms/ZlibMemory.h"

namespace arkwell {

bool CompressBuffer(TBuffer& buffer, bool force) {
  // The stream of one block is the stream of the whole buffer.
  std::vector<TDeflatedBlock> blocks;
  blocks.push_back(DeflateBlock({}, buffer, true));
  if (!force && JoinedStreamLength(blocks) >= buffer.size()) return false;
  JoinDeflatedBlocks(blocks, buffer);
  return true;
}

struct TInflater::TStream {
  z_stream Z{};
  TZlibMemory Alloc;
};

TInflater::TInflater(std::uint64_t limit) : Stream_(std::make_unique<TStream>()), Limit_(limit) {
  UseZlibMemory(Stream_->Z, Stream_->Alloc);
  int status = inflateInit(&Stream_->Z);
  if (status != Z_OK) {
    if (Stream_->Alloc.OutOfMemory) throw std::bad_alloc();
    throw ECompressionError("inflate initialisation failed");
  }
}

TInflater::~TInflater() {
  inflateEnd(&Stream_->Z);
}

bool TInflater::Feed(std::span<const std::uint8_t> input, const TSink& sink) {
  if (Failed_) return false;
  if (input.empty()) return true;
  if (Ended_) return Fail();
  std::array<std::uint8_t, 64 * 1024> chunk;
  z_stream& z = Stream_->Z;
  z.next_in = const_cast<Bytef*>(input.data());
  z.avail_in = static_cast<uInt>(input.size());
  while (z.avail_in > 0 && !Ended_) {
    std::uint64_t room = Limit_ - Produced_;
    // One byte past the limit is allowed to be asked for, so that a stream
    // that goes on is caught rather than cut silently.
    std::size_t ask = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), room + 1));
    z.next_out = chunk.data();
    z.avail_out = static_cast<uInt>(ask);
    int status = inflate(&z, Z_NO_FLUSH);
    std::size_t got = ask - z.avail_out;
    if (status == Z_NEED_DICT || status == Z_DATA_ERROR || status == Z_MEM_ERROR ||
        status == Z_STREAM_ERROR || got > room) {
      if (Stream_->Alloc.OutOfMemory) throw std::bad_alloc();
      return Fail();
    }
    Produced_ += got;
    if (got > 0) sink(std::span<const std::uint8_t>(chunk.data(), got));
    if (status == Z_STREAM_END) {
      Ended_ = true;
    } else if (status == Z_BUF_ERROR && got == 0) {
      break;  // needs more input
    }
  }
  if (Ended_ && z.avail_in > 0) return Fail();  // bytes after the stream
  return true;
}

}  // namespace arkwell
