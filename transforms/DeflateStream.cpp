#include "transforms/DeflateStream.h"

#include "transforms/DeflateSettings.h"

namespace arkwell {

namespace {

constexpr std::size_t kGrowth = 256;

// Runs deflate with flush until it has taken all input and, for Z_FINISH,
// ended the data; the output area grows as needed. Returns the bytes made.
std::size_t DeflateAll(z_stream& stream, TBuffer& area, int flush, const TZlibMemory& memory) {
  stream.avail_out = static_cast<uInt>(area.size());
  for (;;) {
    std::size_t used = area.size() - stream.avail_out;
    if (stream.avail_out == 0) {
      area.resize(area.size() + kGrowth);
      stream.avail_out = static_cast<uInt>(area.size() - used);
    }
    stream.next_out = area.data() + used;
    int status = deflate(&stream, flush);
    if (status == Z_STREAM_END) break;
    if (status == Z_BUF_ERROR && flush != Z_FINISH) break;  // the flush had completed
    CheckDeflateStatus(status == Z_BUF_ERROR ? Z_STREAM_ERROR : status, memory);
    if (flush != Z_FINISH && stream.avail_out != 0) break;
  }
  return area.size() - stream.avail_out;
}

// The innermost scope of this thread, or null. A plain pointer: it has no
// destructor to run at the thread's end.
thread_local TDeflateStream::TThreadScope* InnermostScope = nullptr;

}  // namespace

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
  Memory_.OutOfMemory = false;
  CheckDeflateStatus(deflateReset(&Stream_), Memory_);
  if (!dictionary.empty()) {
    CheckDeflateStatus(
        deflateSetDictionary(&Stream_, dictionary.data(), static_cast<uInt>(dictionary.size())),
        Memory_);
  }
  const std::size_t bound = deflateBound(&Stream_, static_cast<uLong>(input.size())) + kGrowth;
  if (Scratch_.size() < bound) Scratch_.resize(bound);
  Stream_.next_in = const_cast<Bytef*>(input.data());
  Stream_.avail_in = static_cast<uInt>(input.size());
  const std::size_t made = DeflateAll(Stream_, Scratch_, last ? Z_FINISH : Z_FULL_FLUSH, Memory_);
  output.insert(output.end(), Scratch_.begin(),
                Scratch_.begin() + static_cast<std::ptrdiff_t>(made));
}

}  // namespace arkwell
