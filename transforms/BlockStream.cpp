/*
 * Gathers fed bytes into a block, deflates it once full and passes the result straight to the
 * output callback. Feed holds back the final block, even a full one, because only End may mark it
 * as last. The running checksum, the dictionary and the byte counts carry over from block to
 * block, so calls must come in input order, with one End after the last byte.
 */
#include "transforms/BlockStream.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "transforms/BlockCompress.h"

namespace arkwell {

namespace {

// As BlockCompress.cpp: what zlib writes for its settings (RFC 1950).
constexpr std::uint8_t kStreamHeader[2] = {0x78, 0xDA};

}  // namespace

TBlockStream::TBlockStream(std::uint64_t total, TOut out) : Total_(total), Out_(std::move(out)) {}

void TBlockStream::Put(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  Out_(bytes);
  Length_ += bytes.size();
}

void TBlockStream::DeflateHeld(bool last) {
  // The header waits for the first block, which End supplies even when the total is zero.
  if (Length_ == 0) Put(kStreamHeader);
  const TDeflatedBlock block = DeflateBlock(Dictionary_, Held_, last);
  Adler_ = adler32_combine(Adler_, block.Adler, static_cast<z_off_t>(block.InputLength));
  Put(block.Deflate);
  // The next block's dictionary: the 32 KiB before it, which a block of
  // kDeflateBlockSize holds.
  const std::size_t keep = std::min(Held_.size(), DictionaryLength(Fed_));
  // The tail must be copied before Held_ is cleared.
  Dictionary_.assign(Held_.end() - static_cast<std::ptrdiff_t>(keep), Held_.end());
  Held_.clear();
}

void TBlockStream::Feed(std::span<const std::uint8_t> input) {
  // Fed_ never exceeds Total_, so the subtraction cannot wrap, whereas adding the sizes could.
  if (input.size() > Total_ - Fed_) throw std::logic_error("a block stream fed past its length");
  while (!input.empty()) {
    const std::size_t take = std::min(input.size(), kDeflateBlockSize - Held_.size());
    Held_.insert(Held_.end(), input.begin(), input.begin() + static_cast<std::ptrdiff_t>(take));
    Fed_ += take;
    input = input.subspan(take);
    // With a total of exactly 262,144 bytes, the full block stays held here and no empty block
    // follows it.
    if (Fed_ == Total_) break;  // the last block is deflated by End
    if (Held_.size() == kDeflateBlockSize) DeflateHeld(false);
  }
}

void TBlockStream::End() {
  // A second call would append another final block and trailer, so it is refused too.
  if (Fed_ != Total_ || Ended_) throw std::logic_error("a block stream ended before its length");
  Ended_ = true;
  DeflateHeld(true);
  std::uint8_t trailer[4];
  for (int i = 0; i < 4; ++i) {
    trailer[i] = static_cast<std::uint8_t>(Adler_ >> (24 - 8 * i));  // RFC 1950: big-endian
  }
  Put(trailer);
}

}  // namespace arkwell
