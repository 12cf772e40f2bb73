// The compression step: one zlib stream (RFC 1950 around RFC 1951 deflate,
// level 9, window bits 15, memory level 8, default strategy) of a whole
// buffer, and the inflater that undoes it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "platform/Errors.h"
#include "transforms/Buffer.h"

namespace arkwell {

class EZlibError : public EError {
 public:
  using EError::EError;
};

// The compressor reported a failure.
class ECompressionError final : public EZlibError {
 public:
  using EZlibError::EZlibError;
  const char* Kind() const noexcept override { return "ECompressionError"; }
};

// Replaces buffer by its zlib stream when force is set or when the stream is
// strictly shorter, and returns true exactly then; otherwise buffer is left
// as it was. Raises ECompressionError when zlib fails (buffer unchanged) and
// std::bad_alloc when memory runs out.
bool CompressBuffer(TBuffer& buffer, bool force);

// Inflates one zlib stream fed in pieces, handing the output on in pieces and
// refusing to produce more than a fixed number of bytes.
class TInflater {
 public:
  using TSink = std::function<void(std::span<const std::uint8_t>)>;

  // limit: the most bytes the stream may inflate to.
  explicit TInflater(std::uint64_t limit);
  ~TInflater();
  TInflater(const TInflater&) = delete;
  TInflater& operator=(const TInflater&) = delete;

  // Feeds the next input bytes. False when the data is not a valid stream,
  // would inflate past the limit, or continues after the stream's end; the
  // inflater is then spent.
  bool Feed(std::span<const std::uint8_t> input, const TSink& sink);
  // True once the stream's end (with a matching Adler-32) has been read.
  bool Ended() const { return Ended_; }
  std::uint64_t Produced() const { return Produced_; }

 private:
  bool Fail() {
    Failed_ = true;
    return false;
  }

  struct TStream;
  std::unique_ptr<TStream> Stream_;
  std::uint64_t Limit_;
  std::uint64_t Produced_ = 0;
  bool Ended_ = false;
  bool Failed_ = false;
};

}  // namespace arkwell
