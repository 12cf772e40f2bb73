/*
 * Deflates one block while its pieces arrive, on a private z_stream. The constructor starts the
 * stream and primes it with the dictionary, each Append compresses a piece without flushing and
 * updates the block's checksum and input length, and Finish drains what zlib still holds and moves
 * the block out.
 */
#include "transforms/GrowingBlock.h"

#include <zlib.h>

#include "transforms/DeflateSettings.h"
#include "transforms/DeflateStream.h"
#include "transforms/ZlibMemory.h"

namespace arkwell {

namespace {

constexpr std::size_t kGrowth = 64 * 1024;

}  // namespace

struct TGrowingBlock::TStream {
  TZlibMemory Memory;
  z_stream Z{};
  bool Started = false;

  ~TStream() {
    if (Started) deflateEnd(&Z);
  }

  void Run(TBuffer& output, int flush) { DeflateInto(Z, flush, output, kGrowth, Memory); }
};

TGrowingBlock::TGrowingBlock(std::span<const std::uint8_t> dictionary)
    : Stream_(std::make_unique<TStream>()) {
  TStream& stream = *Stream_;
  UseZlibMemory(stream.Z, stream.Memory);
  // Negative window bits: raw deflate, the framing is the join's.
  CheckDeflateStatus(deflateInit2(&stream.Z, kDeflateLevel, Z_DEFLATED, -kDeflateWindowBits,
                                  kDeflateMemoryLevel, Z_DEFAULT_STRATEGY),
                     stream.Memory);
  // Set before the dictionary step: if that throws, ~TStream still runs and ends the started
  // stream.
  stream.Started = true;
  if (!dictionary.empty()) {
    CheckDeflateStatus(
        deflateSetDictionary(&stream.Z, dictionary.data(), static_cast<uInt>(dictionary.size())),
        stream.Memory);
  }
}

TGrowingBlock::~TGrowingBlock() = default;

void TGrowingBlock::Append(std::span<const std::uint8_t> bytes) {
  // An empty span may hold a null pointer, for which adler32_z returns 1 and would lose the
  // checksum so far.
  if (bytes.empty()) return;
  Block_.Adler = static_cast<std::uint32_t>(adler32_z(Block_.Adler, bytes.data(), bytes.size()));
  Block_.InputLength += bytes.size();
  Stream_->Z.next_in = const_cast<Bytef*>(bytes.data());
  Stream_->Z.avail_in = static_cast<uInt>(bytes.size());
  Stream_->Run(Block_.Deflate, Z_NO_FLUSH);
}

TDeflatedBlock TGrowingBlock::Finish(bool last) {
  Stream_->Z.next_in = nullptr;
  Stream_->Z.avail_in = 0;
  Stream_->Run(Block_.Deflate, last ? Z_FINISH : Z_FULL_FLUSH);
  Block_.Deflate.shrink_to_fit();
  return std::move(Block_);
}

}  // namespace arkwell
