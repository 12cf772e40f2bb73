// In-memory records of an archive, shared by the writer and the reader.
// Their byte images are produced field by field (Header.cpp, Directory.cpp);
// the layout here in memory is free.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace arkwell {

using TBuffer = std::vector<std::uint8_t>;

// The format generation a program writes; also the header's Version byte.
enum class TFormatGeneration : std::uint8_t { Two = 2, Three = 3 };

struct TAPKHeader {
  std::array<char, 3> Magic{'A', 'P', 'K'};
  std::uint8_t Version = 2;
  std::uint32_t DirOffset = 0;
  std::uint32_t DirSize = 0;
  std::uint8_t PreStep = 0;  // generation 3 only
};

// Transform bits of TAPKEntry::Flags.
inline constexpr std::uint8_t kFlagScrambled = 1;
inline constexpr std::uint8_t kFlagCompressed = 2;

struct TAPKEntry {
  std::string Name;  // stored name: levels joined by '\', never empty, no byte 0
  std::uint32_t Offset = 0;
  std::uint32_t StoredSize = 0;
  std::uint8_t Flags = 0;
  std::uint32_t OriginalSize = 0;
  std::uint32_t Crc = 0;
  std::uint32_t Reserved = 0;
};

using TAPKEntries = std::vector<TAPKEntry>;

}  // namespace arkwell
