#include "format/Header.h"

#include "format/ByteCursor.h"

namespace arkwell {

std::size_t HeaderLength(std::uint8_t version) {
  switch (version) {
    case 2:
      return 12;
    case 3:
      return 13;
    default:
      return 0;
  }
}

TAPKHeader PlaceholderHeader(TFormatGeneration generation) {
  TAPKHeader header;
  header.Version = static_cast<std::uint8_t>(generation);
  header.PreStep = generation == TFormatGeneration::Three ? 1 : 0;
  return header;
}

bool PreStepOf(const TAPKHeader& header) {
  return header.Version == 3 && header.PreStep != 0;
}

TBuffer HeaderImage(const TAPKHeader& header) {
  TBuffer image;
  image.reserve(kMaxHeaderLength);
  TByteWriter out(image);
  out.Bytes({header.Magic.data(), header.Magic.size()});
  out.U8(header.Version);
  out.U32(header.DirOffset);
  out.U32(header.DirSize);
  if (header.Version == 3) out.U8(header.PreStep);
  return image;
}

void WriteHeader(platform::TFile& archive, const TAPKHeader& header) {
  archive.Write(HeaderImage(header));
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
  if (!version || HeaderLength(*version) == 0) return std::nullopt;
  header.Version = *version;
  auto dirOffset = in.U32();
  auto dirSize = in.U32();
  if (!dirOffset || !dirSize) return std::nullopt;
  header.DirOffset = *dirOffset;
  header.DirSize = *dirSize;
  if (header.Version == 3) {
    auto preStep = in.U8();
    if (!preStep) return std::nullopt;
    header.PreStep = *preStep;
  }
  return header;
}

}  // namespace arkwell
