// A zlib stream (RFC 1950) inflated into the caller's buffers at the caller's
// pace, whose whole state can be copied: a reader that seeks keeps copies as
// checkpoints to go back to instead of inflating from the start again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace arkwell {

class TPullInflater {
 public:
  // Raises std::bad_alloc or ECompressionError.
  TPullInflater();
  // The same stream at the same point: a copy of the state and the window
  // (about 40 KiB). Raises as the constructor.
  TPullInflater(const TPullInflater& other);
  TPullInflater& operator=(const TPullInflater&) = delete;
  ~TPullInflater();

  struct TStep {
    std::size_t Consumed = 0;  // bytes of input taken
    std::size_t Produced = 0;  // bytes written to output
    bool Ended = false;        // the stream's end, with a matching Adler-32, was read
  };

  // Inflates from input into output until either is used up (at most 1 GiB
  // of each is looked at) or the stream ends. False when the data is not a valid stream; the
  // inflater is then spent. Raises std::bad_alloc when zlib's memory runs out.
  bool Inflate(std::span<const std::uint8_t> input, std::span<std::uint8_t> output, TStep& step);

 private:
  struct TStream;
  std::unique_ptr<TStream> Stream_;
};

}  // namespace arkwell
