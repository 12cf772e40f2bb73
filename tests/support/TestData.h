// Bytes the tests make up (buffers from text and back, bytes that deflate
// cannot shorten and bytes that it shortens well; the same on every host and
// every run), and zlib's own reading of a stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "transforms/Buffer.h"

namespace arkwell::test {

TBuffer Bytes(std::string_view text);
std::string Text(std::span<const std::uint8_t> bytes);

// n bytes of mt19937 (defined exactly by the C++ standard) from seed.
TBuffer NoiseBytes(std::size_t n, unsigned seed);

// n bytes of words and line ends drawn with mt19937 from seed: like text,
// and different along their whole length, so that every deflate block of
// them holds new matches.
TBuffer TextBytes(std::size_t n, unsigned seed);

// The stream inflated by zlib itself, which checks the Adler-32 trailer, as
// a reader of the archives would; empty when zlib refuses it or it inflates
// to more than limit bytes.
std::optional<TBuffer> ZlibInflate(std::span<const std::uint8_t> stream, std::size_t limit);

}  // namespace arkwell::test
