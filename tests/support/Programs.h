// The built archivers as the end-to-end tables run them: the two programs,
// the option combinations, and small views of a run's output and of archive
// bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "format/FormatRules.h"
#include "format/Records.h"
#include "support/TestSupport.h"

namespace arkwell::test {

struct TProgram {
  std::string Name;
  std::string Path;
  TFormatGeneration Generation = TFormatGeneration::Two;
  std::size_t HeaderLength = 0;
};

// gtest shows a parameter by its name.
void PrintTo(const TProgram& program, std::ostream* out);
// The name of a case of a table over Programs().
std::string ProgramName(const ::testing::TestParamInfo<TProgram>& info);

// Arkwell2 and Arkwell3.
const std::vector<TProgram>& Programs();

struct TOptions {
  std::string Name;
  std::vector<std::string> Arguments;
  bool Compress = false;
  bool Scramble = false;
};

void PrintTo(const TOptions& options, std::ostream* out);

// Neither option, /compress, /encrypt, and both.
const std::vector<TOptions>& OptionCombinations();

// The options' arguments followed by the archive path and the source.
std::vector<std::string> CommandLine(const TOptions& options, const std::string& archive,
                                     const std::string& source);

// The text split at '\n'; a final line end ends the last line.
std::vector<std::string> Lines(const std::string& text);
// Each line followed by '\n', as the programs print them.
std::string JoinLines(const std::vector<std::string>& lines);

std::vector<std::string> RecordNames(const TAPKEntries& entries);

// The first bytes of archive, as many as program's header has (fewer when
// the file is shorter).
std::vector<std::uint8_t> HeaderLeft(const fs::path& archive, const TProgram& program);

// The StoredSize bytes of entry at its Offset.
std::vector<std::uint8_t> StoredBytes(const std::vector<std::uint8_t>& archive,
                                      const TAPKEntry& entry);

// The bytes from DirOffset to the end of the file.
std::vector<std::uint8_t> StoredDirectory(const std::vector<std::uint8_t>& archive,
                                          std::uint32_t dirOffset);

}  // namespace arkwell::test
