/*
 * Sorts arguments into switches and two paths held in the caller's settings, where an empty path
 * marks a free place. The second function keeps no state and looks at the same arguments on its
 * own.
 */
#include "archiver/ArchiverCommandLine.h"

#include "platform/AsciiCase.h"

namespace arkwell {

namespace {

// Stores a positional argument; false when both paths are taken already.
bool TakePath(const std::string& argument, TArchiverSettings& settings) {
  // The first path goes to ArchivePath and the second to SourceDir, so settings must arrive with
  // both empty.
  if (settings.ArchivePath.empty()) {
    settings.ArchivePath = argument;
  } else if (settings.SourceDir.empty()) {
    settings.SourceDir = argument;
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool ParseCommandLine(const std::vector<std::string>& arguments, TArchiverSettings& settings) {
  bool optionsEnded = false;
  for (const std::string& argument : arguments) {
    if (argument.empty()) continue;
    if (!optionsEnded) {
      std::string lower = platform::FoldAsciiCase(argument);
      if (lower == "/compress") {
        settings.CompressEntries = true;
        continue;
      }
      if (lower == "/encrypt") {
        settings.ScrambleEntries = true;
        continue;
      }
      // Only the first "--" is dropped; a second one reaches TakePath as a path.
      if (argument == "--") {
        optionsEnded = true;
        continue;
      }
      // Known options have already continued the loop, so a leading "/" here is an unknown option.
      if (argument.front() == '/') return false;
    }
    if (!TakePath(argument, settings)) return false;
  }
  return !settings.ArchivePath.empty() && !settings.SourceDir.empty();
}

bool NamesAbsolutePathAsOption(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    if (argument == "--") return false;
    // The search starts at index 1 to pass over the leading slash: "/srv/a" matches at index 4,
    // "/compress" not at all.
    if (argument.starts_with('/') && argument.find('/', 1) != std::string::npos) return true;
  }
  return false;
}

}  // namespace arkwell
