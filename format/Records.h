// In-memory records of an archive, shared by the writer and the reader.
// Their byte images are produced field by field (Header.cpp, Directory.cpp);
// the layout here in memory is free.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "transforms/Buffer.h"

namespace arkwell {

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

// Joins the levels of a stored name, whatever the host's path separator.
inline constexpr char kStoredNameSeparator = '\\';

struct TAPKEntry {
  std::string Name;  // stored name: levels joined by kStoredNameSeparator, never empty, no byte 0
  std::uint32_t Offset = 0;
  std::uint32_t StoredSize = 0;
  std::uint8_t Flags = 0;
  std::uint32_t OriginalSize = 0;
  std::uint32_t Crc = 0;
  std::uint32_t Reserved = 0;
};

using TAPKEntries = std::vector<TAPKEntry>;

}  // namespace arkwell
