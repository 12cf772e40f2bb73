// The archivers' command lines as one table, for the parser's test and for
// the runs of the built programs.
#pragma once

#include <string>
#include <vector>

namespace arkwell::test {

struct TArchiverCommandLine {
  const char* What;
  std::vector<std::string> Arguments;
  bool Accepted;
  // What the settings hold when the command line is accepted.
  bool Compress = false;
  bool Scramble = false;
  std::string Archive = {};
  std::string Source = {};
  // Refused with the hint that absolute paths go after "--".
  bool AbsoluteHint = false;
};

// Refused ones (options, paths and "--" in every arrangement that is wrong)
// and accepted ones, many of them naming out.apk and data.
const std::vector<TArchiverCommandLine>& ArchiverCommandLines();

}  // namespace arkwell::test
