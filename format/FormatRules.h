// What sets one format generation's archives apart, as one value: made once,
// from the generation a program writes or from the header of an archive being
// read, and taken by the header, the seeds, the writer and the reader.
//
//                 header    pre-step of the scrambler   archive key
//   generation 2  12 bytes  never                       none
//   generation 3  13 bytes  the header's PreStep field  Adler-32 of the key text
//
// The seed formulas of each generation are in Seeds.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "format/Records.h"

namespace arkwell {

// The format generation a program writes; also the header's Version byte.
enum class TFormatGeneration : std::uint8_t { Two = 2, Three = 3 };

struct TFormatRules {
  TFormatGeneration Generation = TFormatGeneration::Two;
  std::uint32_t HeaderLength = 12;  // where the data area begins
  bool PreStep = false;             // the scrambler advances once before its first byte
  std::uint32_t ArchiveKey = 0;     // mixed into every seed of generation 3; 0 in generation 2
};

// The rules a writer of generation follows: in generation 3 the pre-step on
// and the archive key computed from the configured key text.
TFormatRules WriterRules(TFormatGeneration generation);

// The rules an archive's header states: those of its Version's generation,
// with the pre-step on in generation 3 exactly when its PreStep field is not
// 0. Empty when Version names no generation.
std::optional<TFormatRules> HeaderRules(const TAPKHeader& header);

// The header length a Version byte stands for: 12 for 2, 13 for 3, 0 for a
// byte that names no generation.
std::size_t HeaderLength(std::uint8_t version);

}  // namespace arkwell
