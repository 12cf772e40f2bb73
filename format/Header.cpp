/*
 * Converts a header between its struct and its bytes. HeaderImage and ParseHeader must keep the
 * same field order, and both let the version's header length decide whether PreStep is there.
 */
#include "format/Header.h"

#include "format/ByteCursor.h"

namespace arkwell {

namespace {

// The PreStep field follows the fixed fields in the headers long enough to
// hold it.
constexpr std::size_t kPreStepOffset = 12;

bool HasPreStepField(std::uint8_t version) {
  // A length of 13 leaves room for the byte at offset 12; a length of 12 does not.
  return HeaderLength(version) > kPreStepOffset;
}

}  // namespace

TAPKHeader PlaceholderHeader(const TFormatRules& rules) {
  TAPKHeader header;
  header.Version = static_cast<std::uint8_t>(rules.Generation);
  // Set already here, because the writer later changes only DirOffset and DirSize before it writes
  // the header again.
  header.PreStep = rules.PreStep ? 1 : 0;
  return header;
}

TBuffer HeaderImage(const TAPKHeader& header) {
  TBuffer image;
  image.reserve(kMaxHeaderLength);
  TByteWriter out(image);
  out.Bytes({header.Magic.data(), header.Magic.size()});
  out.U8(header.Version);
  out.U32(header.DirOffset);
  out.U32(header.DirSize);
  if (HasPreStepField(header.Version)) out.U8(header.PreStep);
  return image;
}

void WriteHeader(TByteSink& sink, const TAPKHeader& header) {
  sink.Write(HeaderImage(header));
}

std::optional<TAPKHeader> ParseHeader(std::span<const std::uint8_t> bytes) {
  TByteReader in(bytes);
  TAPKHeader header;
  for (char& c : header.Magic) {
    auto byte = in.U8();
    if (!byte) return std::nullopt;
    c = static_cast<char>(*byte);
  }
  if (header.Magic != TAPKHeader{}.Magic) return std::nullopt;
  auto version = in.U8();
  // An unknown version is refused before its length decides on PreStep. Bytes after the header are
  // ignored, so a longer span may be passed.
  if (!version || HeaderLength(*version) == 0) return std::nullopt;
  header.Version = *version;
  auto dirOffset = in.U32();
  auto dirSize = in.U32();
  if (!dirOffset || !dirSize) return std::nullopt;
  header.DirOffset = *dirOffset;
  header.DirSize = *dirSize;
  if (HasPreStepField(header.Version)) {
    auto preStep = in.U8();
    if (!preStep) return std::nullopt;
    header.PreStep = *preStep;
  }
  return header;
}

}  // namespace arkwell
