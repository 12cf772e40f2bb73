// The raw deflate stream (settings of DeflateSettings.h) that every member,
// block and directory is compressed with: one per thread, made at its first
// use and reset for each input. zlib's deflateReset gives exactly the bytes a
// new stream would, without allocating and freeing its 260 KiB of state for
// every small member.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "transforms/Buffer.h"
#include "transforms/ZlibMemory.h"

namespace arkwell {

// Runs deflate with flush over the input stream holds, appending what it
// makes to output (which grows by at least growth bytes at a time, into its
// spare capacity first), until the input is taken and, for a flush, the flush
// is complete. Raises ECompressionError when zlib fails and std::bad_alloc
// when memory runs out (memory: the stream's allocator). The one loop that
// drains deflate.
void DeflateInto(z_stream& stream, int flush, TBuffer& output, std::size_t growth,
                 const TZlibMemory& memory);

class TDeflateStream {
 public:
  // The calling thread's stream. Raises std::bad_alloc when zlib cannot make
  // it (the next call tries again) and ECompressionError when zlib refuses.
  static TDeflateStream& OfThisThread();

  // While one lives, OfThisThread on the thread that made it gives a stream
  // of the scope's own, made at the first call and ended with the scope. For
  // threads that end while the process goes on (the scheduler's): there a
  // thread_local's destructor cannot be relied on, since MinGW's runs it once
  // the thread's storage is freed (deflateEnd then wrote into freed memory).
  // Threading: made and destroyed on one thread.
  class TThreadScope {
   public:
    TThreadScope();
    ~TThreadScope();
    TThreadScope(const TThreadScope&) = delete;
    TThreadScope& operator=(const TThreadScope&) = delete;

   private:
    friend class TDeflateStream;
    TDeflateStream* Stream_ = nullptr;  // owned
    TThreadScope* Outer_;
  };

  TDeflateStream(const TDeflateStream&) = delete;
  TDeflateStream& operator=(const TDeflateStream&) = delete;

  // Appends to output the raw deflate data of input, primed with dictionary
  // (the bytes before input, at most 32 KiB of them count). It ends with a
  // full flush, byte-aligned, or when last with the end of the deflate data.
  // Raises ECompressionError when zlib fails and std::bad_alloc when memory
  // runs out; output is then left as it was.
  void Deflate(std::span<const std::uint8_t> dictionary, std::span<const std::uint8_t> input,
               bool last, TBuffer& output);

 private:
  TDeflateStream();
  ~TDeflateStream();

  TZlibMemory Memory_;
  z_stream Stream_{};
  TBuffer Scratch_;  // deflate's output area, kept from one input to the next
};

}  // namespace arkwell
