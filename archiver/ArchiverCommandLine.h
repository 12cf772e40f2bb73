// The command line: [/compress] [/encrypt] <archive> <source directory>.
#pragma once

#include <string>
#include <vector>

namespace arkwell {

struct TArchiverSettings {
  bool CompressEntries = false;
  bool ScrambleEntries = false;
  std::string ArchivePath;
  std::string SourceDir;
};

// Fills settings from the arguments (without the program's name). Options
// match in any letter case and position; empty arguments are skipped; "--"
// ends the options, so that later arguments are paths even when they begin
// with "/". True exactly when both paths were given and no argument was wrong.
bool ParseCommandLine(const std::vector<std::string>& arguments, TArchiverSettings& settings);

// True when an argument before "--" begins with "/" and holds a second "/":
// a refused command line then most likely meant an absolute path.
bool NamesAbsolutePathAsOption(const std::vector<std::string>& arguments);

}  // namespace arkwell
