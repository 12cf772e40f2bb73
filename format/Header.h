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

#include "format/Records.h"
#include "platform/Platform.h"

namespace arkwell {

inline constexpr std::size_t kMaxHeaderLength = 13;

// Header length for a Version byte: 12 for 2, 13 for 3, 0 for anything else.
std::size_t HeaderLength(std::uint8_t version);

// The header a build run starts from: DirOffset and DirSize 0, PreStep 1 in
// generation 3.
TAPKHeader PlaceholderHeader(TFormatGeneration generation);

// Whether the scrambler advances once before its first byte: the PreStep
// field of a generation-3 header, never in generation 2.
bool PreStepOf(const TAPKHeader& header);

// The header's byte image.
TBuffer HeaderImage(const TAPKHeader& header);

// Writes the byte image at the file's current position in one write;
// raises EInOutError on a failed or short write.
void WriteHeader(platform::TFile& archive, const TAPKHeader& header);

// Parses a header from the first bytes of an archive. Empty when the magic or
// the version is wrong or the bytes are too few; checks nothing else.
std::optional<TAPKHeader> ParseHeader(std::span<const std::uint8_t> bytes);

}  // namespace arkwell
