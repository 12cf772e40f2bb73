// The archive header: 12 bytes in generation 2, 13 in generation 3.
//
//   offset 0  3 bytes  Magic      "APK"
//   offset 3  1 byte   Version    2 or 3
//   offset 4  4 bytes  DirOffset  little-endian
//   offset 8  4 bytes  DirSize    little-endian
//   offset 12 1 byte   PreStep    generation 3 only
#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "format/ByteSink.h"
#include "format/FormatRules.h"
#include "format/Records.h"

namespace arkwell {

inline constexpr std::size_t kMaxHeaderLength = 13;

// The header a writer of rules starts from: DirOffset and DirSize 0, PreStep
// 1 where the rules' pre-step is on.
TAPKHeader PlaceholderHeader(const TFormatRules& rules);

// The header's byte image, as long as its Version's header.
TBuffer HeaderImage(const TAPKHeader& header);

// Writes header's byte image at sink's current position in one write; the
// position moves past it. Raises EInOutError on a failed or short write.
void WriteHeader(TByteSink& sink, const TAPKHeader& header);

// Parses a header from the first bytes of an archive. Empty when the magic or
// the version is wrong or the bytes are too few; checks nothing else.
std::optional<TAPKHeader> ParseHeader(std::span<const std::uint8_t> bytes);

}  // namespace arkwell
