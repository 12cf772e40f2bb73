/*
 * Produces raw deflate data on zlib streams that are reused rather than remade. OfThisThread picks
 * the stream, from the innermost TThreadScope or else a thread_local one. Deflate then resets it,
 * compresses into Scratch_ and appends the finished result to the caller's buffer. The draining
 * loop beneath, DeflateInto, takes the z_stream as a parameter and so serves other streams too.
 */
#include "transforms/DeflateStream.h"

#include <algorithm>

#include "transforms/DeflateSettings.h"

namespace arkwell {

namespace {

// Past deflateBound, which an input seldom needs.
constexpr std::size_t kGrowth = 256;

// The innermost scope of this thread, or null. A plain pointer: it has no
// destructor to run at the thread's end.
thread_local TDeflateStream::TThreadScope* InnermostScope = nullptr;

}  // namespace

void DeflateInto(z_stream& stream, int flush, TBuffer& output, std::size_t growth,
                 const TZlibMemory& memory) {
  for (;;) {
    const std::size_t used = output.size();
    // Takes all spare capacity, or grows if there is less than growth: 1000 bytes used, growth 256
    // and capacity 1100 give size 1256, capacity 4000 gives 4000.
    output.resize(std::max(output.capacity(), used + growth));
    stream.next_out = output.data() + used;
    stream.avail_out = static_cast<uInt>(output.size() - used);
    const int status = deflate(&stream, flush);
    output.resize(output.size() - stream.avail_out);
    if (status == Z_STREAM_END) return;
    // Happens when the previous call filled the output exactly and zlib had nothing more pending.
    if (status == Z_BUF_ERROR && stream.avail_in == 0) return;  // nothing left to do
    CheckDeflateStatus(status == Z_BUF_ERROR ? Z_STREAM_ERROR : status, memory);
    if (stream.avail_out != 0 && stream.avail_in == 0) return;  // all taken, all given out
  }
}

TDeflateStream::TThreadScope::TThreadScope() : Outer_(InnermostScope) {
  InnermostScope = this;
}

TDeflateStream::TThreadScope::~TThreadScope() {
  InnermostScope = Outer_;
  delete Stream_;
}

TDeflateStream& TDeflateStream::OfThisThread() {
  if (TThreadScope* scope = InnermostScope) {
    if (scope->Stream_ == nullptr) scope->Stream_ = new TDeflateStream();
    return *scope->Stream_;
  }
  thread_local TDeflateStream stream;
  return stream;
}

TDeflateStream::TDeflateStream() {
  UseZlibMemory(Stream_, Memory_);
  // Negative window bits: raw deflate, the framing is the caller's.
  CheckDeflateStatus(deflateInit2(&Stream_, kDeflateLevel, Z_DEFLATED, -kDeflateWindowBits,
                                  kDeflateMemoryLevel, Z_DEFAULT_STRATEGY),
                     Memory_);
}

TDeflateStream::~TDeflateStream() {
  deflateEnd(&Stream_);
}

void TDeflateStream::Deflate(std::span<const std::uint8_t> dictionary,
                             std::span<const std::uint8_t> input, bool last, TBuffer& output) {
  // The flag stays set once an allocation fails, so an old failure would turn a later zlib error
  // into std::bad_alloc.
  Memory_.OutOfMemory = false;
  CheckDeflateStatus(deflateReset(&Stream_), Memory_);
  // Must follow the reset, which drops the previous dictionary.
  if (!dictionary.empty()) {
    CheckDeflateStatus(
        deflateSetDictionary(&Stream_, dictionary.data(), static_cast<uInt>(dictionary.size())),
        Memory_);
  }
  Scratch_.clear();
  Scratch_.reserve(deflateBound(&Stream_, static_cast<uLong>(input.size())) + kGrowth);
  Stream_.next_in = const_cast<Bytef*>(input.data());
  Stream_.avail_in = static_cast<uInt>(input.size());
  DeflateInto(Stream_, last ? Z_FINISH : Z_FULL_FLUSH, Scratch_, kGrowth, Memory_);
  // Reached only when deflating succeeded, so a throw above leaves output untouched.
  output.insert(output.end(), Scratch_.begin(), Scratch_.end());
}

}  // namespace arkwell
