// The command line: [/list | /test] [/overwrite] <archive> [<target directory>].
#pragma once

#include <string>
#include <vector>

namespace arkwell {

enum class TUnpackMode { Extract, List, Test };

struct TUnpackSettings {
  TUnpackMode Mode = TUnpackMode::Extract;
  std::string ArchivePath;
  std::string TargetDir;   // "." unless given
  bool Overwrite = false;  // extraction may replace an existing file or link
};

// Fills settings from the arguments (without the program's name). Options
// match in any letter case and position; empty arguments are skipped; "--"
// ends the options, so that later arguments are paths even when they begin
// with "/". A target directory is taken only when extracting. Returns what is
// wrong with the arguments, or an empty text when they are fine.
std::string ParseUnpackCommandLine(const std::vector<std::string>& arguments,
                                   TUnpackSettings& settings);

}  // namespace arkwell
