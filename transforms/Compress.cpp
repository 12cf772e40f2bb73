#include "transforms/Compress.h"

#include <zlib.h>

#include <array>
#include <cstdlib>
#include <new>

namespace arkwell {

namespace {

constexpr int kLevel = 9;
constexpr int kWindowBits = 15;
constexpr int kMemoryLevel = 8;
constexpr std::size_t kGrowth = 256;

// zlib's allocations go through these so that running out of memory can be
// told apart from zlib's own failures once the call returns.
struct TAllocState {
  bool OutOfMemory = false;
};

voidpf Allocate(voidpf opaque, uInt items, uInt size) {
  void* block = std::calloc(items, size);
  if (block == nullptr) static_cast<TAllocState*>(opaque)->OutOfMemory = true;
  return block;
}

void Free(voidpf, voidpf address) { std::free(address); }

std::size_t InitialOutputArea(std::size_t n) {
  std::size_t area = n + n / 10 + 12;
  return (area + kGrowth - 1) / kGrowth * kGrowth;
}

// Raises the error for a negative zlib status: out of memory when an
// allocation failed, otherwise ECompressionError.
void CheckStatus(int status, const TAllocState& alloc) {
  if (status >= 0) return;
  if (alloc.OutOfMemory) throw std::bad_alloc();
  throw ECompressionError("Fehler");
}

}  // namespace

bool CompressBuffer(TBuffer& buffer, bool force) {
  TAllocState alloc;
  z_stream stream{};
  stream.zalloc = Allocate;
  stream.zfree = Free;
  stream.opaque = &alloc;
  CheckStatus(deflateInit2(&stream, kLevel, Z_DEFLATED, kWindowBits, kMemoryLevel,
                           Z_DEFAULT_STRATEGY),
              alloc);

  TBuffer output;
  int status = Z_OK;
  try {
    output.resize(InitialOutputArea(buffer.size()));
    stream.next_in = buffer.data();
    stream.avail_in = static_cast<uInt>(buffer.size());
    stream.next_out = output.data();
    stream.avail_out = static_cast<uInt>(output.size());
    while ((status = deflate(&stream, Z_FINISH)) == Z_OK || status == Z_BUF_ERROR) {
      if (stream.avail_out != 0) break;  // no progress possible: zlib is stuck
      std::size_t used = output.size();
      output.resize(used + kGrowth);
      stream.next_out = output.data() + used;
      stream.avail_out = kGrowth;
    }
  } catch (...) {
    deflateEnd(&stream);
    throw;
  }
  int endStatus = deflateEnd(&stream);
  if (status != Z_STREAM_END) CheckStatus(status < 0 ? status : Z_STREAM_ERROR, alloc);
  CheckStatus(endStatus, alloc);

  output.resize(stream.total_out);
  if (!force && output.size() >= buffer.size()) return false;
  buffer.swap(output);
  return true;
}

struct TInflater::TStream {
  z_stream Z{};
  TAllocState Alloc;
};

TInflater::TInflater(std::uint64_t limit) : Stream_(std::make_unique<TStream>()), Limit_(limit) {
  Stream_->Z.zalloc = Allocate;
  Stream_->Z.zfree = Free;
  Stream_->Z.opaque = &Stream_->Alloc;
  int status = inflateInit(&Stream_->Z);
  if (status != Z_OK) {
    if (Stream_->Alloc.OutOfMemory) throw std::bad_alloc();
    throw ECompressionError("inflate initialisation failed");
  }
}

TInflater::~TInflater() { inflateEnd(&Stream_->Z); }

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
