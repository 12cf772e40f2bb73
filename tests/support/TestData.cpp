/*
 * Makes repeatable test input from a seed and inflates streams through zlib directly, so that a
 * test can build data, run it through the code under test and compare what comes back.
 */
#include "support/TestData.h"

#include <zlib.h>

#include <random>

namespace arkwell::test {

TBuffer Bytes(std::string_view text) {
  return TBuffer(text.begin(), text.end());
}

std::string Text(std::span<const std::uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TBuffer NoiseBytes(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  TBuffer bytes(n);
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

TBuffer TextBytes(std::size_t n, unsigned seed) {
  static constexpr std::string_view kWords[] = {"archive ", "member ",  "block ",  "stream ",
                                                "window ",  "deflate ", "worker ", "budget ",
                                                "commit ",  "order\n"};
  std::mt19937 random(seed);
  TBuffer bytes;
  // The longest word has 8 bytes, so the loop stops at n + 7 bytes at most and never reallocates;
  // the resize then cuts the last word to fit.
  bytes.reserve(n + 16);
  while (bytes.size() < n) {
    const std::string_view word = kWords[random() % std::size(kWords)];
    bytes.insert(bytes.end(), word.begin(), word.end());
  }
  bytes.resize(n);
  return bytes;
}

std::optional<TBuffer> ZlibInflate(std::span<const std::uint8_t> stream, std::size_t limit) {
  TBuffer output(limit + 1);  // room for one byte too many, to tell a stream that is longer
  uLongf length = static_cast<uLongf>(output.size());
  uLong consumed = static_cast<uLong>(stream.size());
  if (uncompress2(output.data(), &length, stream.data(), &consumed) != Z_OK) return std::nullopt;
  // uncompress2 has set consumed to the bytes it read, so a stream with bytes after its trailer is
  // refused. With limit 5, an output of 6 bytes fits and fails here; 7 bytes already failed above.
  if (consumed != stream.size() || length > limit) return std::nullopt;
  output.resize(length);
  return output;
}

}  // namespace arkwell::test
