/*
 * Inflates a zlib stream step by step between buffers the caller supplies, and can be duplicated
 * in mid-stream. Each Inflate call points the z_stream at the given spans, runs inflate once and
 * reports the bytes moved. Invalid data sets Spent, after which further calls return false at
 * once.
 */
#include "transforms/PullInflater.h"

#include <zlib.h>

#include <algorithm>
#include <new>

#include "transforms/Compress.h"
#include "transforms/ZlibMemory.h"

namespace arkwell {

struct TPullInflater::TStream {
  z_stream Z{};
  TZlibMemory Alloc;
  bool Spent = false;
};

namespace {

// zlib counts in 32 bits.
constexpr std::size_t kMostPerCall = std::size_t{1} << 30;

[[noreturn]] void RaiseStartFailure(const TZlibMemory& memory) {
  if (memory.OutOfMemory) throw std::bad_alloc();
  throw ECompressionError("inflate initialisation failed");
}

}  // namespace

TPullInflater::TPullInflater() : Stream_(std::make_unique<TStream>()) {
  UseZlibMemory(Stream_->Z, Stream_->Alloc);
  if (inflateInit(&Stream_->Z) != Z_OK) RaiseStartFailure(Stream_->Alloc);
}

TPullInflater::TPullInflater(const TPullInflater& other) : Stream_(std::make_unique<TStream>()) {
  // inflateCopy takes the allocator of the source: each copy gets its own
  // record of failures, as each stream must.
  z_stream& source = other.Stream_->Z;
  const auto opaque = source.opaque;
  // inflateCopy copies the z_stream whole, so the copy also keeps this pointer for its later
  // allocations.
  source.opaque = &Stream_->Alloc;
  const int status = inflateCopy(&Stream_->Z, &source);
  // Restored before the status is checked, so a failed copy still leaves the source with its own
  // record.
  source.opaque = opaque;
  if (status != Z_OK) RaiseStartFailure(Stream_->Alloc);
  Stream_->Spent = other.Stream_->Spent;
}

TPullInflater::~TPullInflater() {
  inflateEnd(&Stream_->Z);
}

bool TPullInflater::Inflate(std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                            TStep& step) {
  step = TStep{};
  if (Stream_->Spent) return false;
  z_stream& z = Stream_->Z;
  // A 3 GiB input is offered as 1 GiB; Consumed tells the caller where to resume.
  const std::size_t in = std::min(input.size(), kMostPerCall);
  const std::size_t out = std::min(output.size(), kMostPerCall);
  z.next_in = const_cast<Bytef*>(input.data());
  z.avail_in = static_cast<uInt>(in);
  z.next_out = output.data();
  z.avail_out = static_cast<uInt>(out);
  const int status = inflate(&z, Z_NO_FLUSH);
  step.Consumed = in - z.avail_in;
  step.Produced = out - z.avail_out;
  step.Ended = status == Z_STREAM_END;
  // Z_BUF_ERROR only means no progress was possible, as with empty input or a full output, so the
  // stream stays usable.
  if (status == Z_OK || status == Z_STREAM_END || status == Z_BUF_ERROR) return true;
  if (Stream_->Alloc.OutOfMemory) throw std::bad_alloc();
  Stream_->Spent = true;
  return false;
}

}  // namespace arkwell
