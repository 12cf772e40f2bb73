// The command line: [/list[:json|:0] | /test | /pipe] [/overwrite | /skip]
// [/only:PATTERN]... [--] <archive> [<target directory>], or /help or /version.
#pragma once

#include <string>
#include <vector>

namespace arkwell {

// Help and Version print their text instead of reading an archive.
enum class TUnpackMode { Extract, List, Test, Pipe, Help, Version };

// The forms of /list: the table for people, JSON Lines and NUL-ended names
// for scripts.
enum class TListForm { Table, Json, Zero };

struct TUnpackerSettings {
  TUnpackMode Mode = TUnpackMode::Extract;
  std::vector<std::string> Only;  // /only patterns in the order given; empty: every member
  std::string ArchivePath;
  std::string TargetDir;   // "." unless given
  bool Overwrite = false;  // extraction may replace an existing file or link
  bool Skip = false;       // extraction leaves an existing file or link as it is
  TListForm ListForm = TListForm::Table;
};

// Fills settings from the arguments (without the program's name). Options
// match in any letter case and position (a pattern keeps its case); empty
// arguments are skipped; "--" ends the options, so that later arguments are
// paths even when they begin with "/". /?, /help, -h and --help ask for Help,
// /version and --version for Version, wherever they stand before "--" and
// whatever else is given; the first of them decides. A target directory is
// taken only when extracting; /overwrite and /skip exclude each other. True when the arguments are
// fine; otherwise fault says what is wrong with them.
bool ParseUnpackerCommandLine(const std::vector<std::string>& arguments,
                              TUnpackerSettings& settings, std::string& fault);

}  // namespace arkwell
