// The forced compression step for bytes that arrive piece by piece (the
// directory, record by record): the result is always the zlib stream, made in
// the blocks of BlockCompress.h. Every implementation gives the same bytes,
// those of CompressBuffer with force set when the input is one block long.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "transforms/Buffer.h"

namespace arkwell {

class TForcedDeflater {
 public:
  virtual ~TForcedDeflater() = default;
  virtual void Append(std::span<const std::uint8_t> bytes) = 0;
  // Bytes appended so far.
  virtual std::size_t Size() const = 0;
  // The zlib stream of everything appended; called once. Raises
  // ECompressionError when zlib fails and std::bad_alloc when memory runs
  // out.
  virtual TBuffer Finish() = 0;
};

// Keeps what is appended and deflates it at Finish, on the calling thread.
class TSerialDeflater final : public TForcedDeflater {
 public:
  void Append(std::span<const std::uint8_t> bytes) override {
    Input_.insert(Input_.end(), bytes.begin(), bytes.end());
  }
  std::size_t Size() const override { return Input_.size(); }
  TBuffer Finish() override;

 private:
  TBuffer Input_;
};

}  // namespace arkwell
