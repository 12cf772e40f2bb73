/*
 * Holds the tables that tests are multiplied over and the helpers that turn output and archives
 * into values they can compare. The tables are built on first use inside their functions, so they
 * are ready even when test parameters are set up during static initialisation. The helpers that
 * slice archive bytes clamp their ranges to the file's size, so a short archive gives a short
 * result and a failed comparison, not a read out of range.
 */
#include "support/Programs.h"

#include <algorithm>

namespace arkwell::test {

void PrintTo(const TProgram& program, std::ostream* out) {
  *out << program.Name;
}
// gtest accepts only letters, digits and underscores here, and each name once, which limits what
// the table may use as Name.
std::string ProgramName(const ::testing::TestParamInfo<TProgram>& info) {
  return info.param.Name;
}

void PrintTo(const TOptions& options, std::ostream* out) {
  *out << options.Name;
}

const std::vector<TProgram>& Programs() {
  // The last value is the header's length in bytes; generation 3 has one more for PreStep.
  static const std::vector<TProgram> programs = {
      {"Arkwell2", Arkwell2Path(), TFormatGeneration::Two, 12},
      {"Arkwell3", Arkwell3Path(), TFormatGeneration::Three, 13},
  };
  return programs;
}

const std::vector<TOptions>& OptionCombinations() {
  // The two flags repeat what the arguments ask for, and the two must be changed together.
  static const std::vector<TOptions> options = {
      {"Plain", {}, false, false},
      {"Compress", {"/compress"}, true, false},
      {"Encrypt", {"/encrypt"}, false, true},
      {"CompressEncrypt", {"/compress", "/encrypt"}, true, true},
  };
  return options;
}

std::vector<std::string> CommandLine(const TOptions& options, const std::string& archive,
                                     const std::string& source) {
  std::vector<std::string> arguments = options.Arguments;
  arguments.push_back(archive);
  arguments.push_back(source);
  return arguments;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // An empty line is kept, while a final line end adds none: "a\n\nb\n" gives "a", "" and "b", and
  // an empty text gives no lines.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // A last line without a line end runs to the end of the text; start then moves past the size
    // and the loop stops.
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Undoes Lines only for a text that ends in '\n'; "a" comes back as "a\n".
std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::vector<std::string> RecordNames(const TAPKEntries& entries) {
  std::vector<std::string> names;
  for (const TAPKEntry& entry : entries) names.push_back(entry.Name);
  return names;
}

std::vector<std::uint8_t> HeaderLeft(const fs::path& archive, const TProgram& program) {
  std::vector<std::uint8_t> bytes = ReadBytes(archive);
  // Without the minimum, resize would fill up a short file with zeros and hide that it is cut.
  bytes.resize(std::min(bytes.size(), program.HeaderLength));
  return bytes;
}

std::vector<std::uint8_t> StoredBytes(const std::vector<std::uint8_t>& archive,
                                      const TAPKEntry& entry) {
  // In an archive of 20 bytes, Offset 16 and StoredSize 10 give bytes 16 to 19, and Offset 30
  // gives an empty result.
  const std::size_t begin = std::min<std::size_t>(entry.Offset, archive.size());
  const std::size_t end = std::min<std::size_t>(begin + entry.StoredSize, archive.size());
  return std::vector<std::uint8_t>(archive.begin() + static_cast<std::ptrdiff_t>(begin),
                                   archive.begin() + static_cast<std::ptrdiff_t>(end));
}

std::vector<std::uint8_t> StoredDirectory(const std::vector<std::uint8_t>& archive,
                                          std::uint32_t dirOffset) {
  // An offset past the end gives an empty directory.
  const std::size_t begin = std::min<std::size_t>(dirOffset, archive.size());
  return std::vector<std::uint8_t>(archive.begin() + static_cast<std::ptrdiff_t>(begin),
                                   archive.end());
}

}  // namespace arkwell::test
