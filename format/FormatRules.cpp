/*
 * Derives the rules of a generation from one table, so that writing and reading agree on them. A
 * version byte selects the row, and RulesOf turns it into a TFormatRules. Writers ask for the
 * pre-step, while readers take it from the header.
 */
#include "format/FormatRules.h"

#include "format/Seeds.h"

namespace arkwell {

namespace {

struct TGeneration {
  TFormatGeneration Generation;
  std::uint32_t HeaderLength;
  bool PreStepField;  // the header ends with PreStep, which writers set to 1
  bool Keyed;         // the seeds mix in the archive key
};

constexpr TGeneration kGenerations[] = {
    {TFormatGeneration::Two, 12, false, false},
    {TFormatGeneration::Three, 13, true, true},
};

const TGeneration* FindGeneration(std::uint8_t version) {
  for (const TGeneration& generation : kGenerations) {
    if (static_cast<std::uint8_t>(generation.Generation) == version) return &generation;
  }
  return nullptr;
}

TFormatRules RulesOf(const TGeneration& generation, bool preStep) {
  TFormatRules rules;
  rules.Generation = generation.Generation;
  rules.HeaderLength = generation.HeaderLength;
  // The row has the last word: generation 2 gives false even though WriterRules passes true.
  rules.PreStep = generation.PreStepField && preStep;
  if (generation.Keyed) rules.ArchiveKey = ComputeArchiveKey();
  return rules;
}

}  // namespace

TFormatRules WriterRules(TFormatGeneration generation) {
  // Dereferenced unchecked, so each TFormatGeneration value needs a row in kGenerations.
  return RulesOf(*FindGeneration(static_cast<std::uint8_t>(generation)), true);
}

std::optional<TFormatRules> HeaderRules(const TAPKHeader& header) {
  const TGeneration* generation = FindGeneration(header.Version);
  if (generation == nullptr) return std::nullopt;
  return RulesOf(*generation, header.PreStep != 0);
}

std::size_t HeaderLength(std::uint8_t version) {
  const TGeneration* generation = FindGeneration(version);
  return generation == nullptr ? 0 : generation->HeaderLength;
}

}  // namespace arkwell
