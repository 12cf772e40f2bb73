/*
 * Holds two tables of argument lists for the unpacker: those it accepts, with the settings each
 * must give, and those it refuses, with the exact message. Each table is built on the first call
 * and lives until the program ends, so callers may keep the reference. The argument lists leave
 * out the program's name. Rows are filled by position, so a change in the order of the struct's
 * fields changes what the values here mean.
 */
#include "support/UnpackerCommandLines.h"

namespace arkwell::test {

// Trailing fields left out of a row take their defaults: no overwrite, no skip, the table listing.
// A row that sets the list form must therefore spell out both flags before it. The rows also fix
// that empty arguments are ignored, that repeating an option is harmless, and that the target is
// "." when none is given. Between help and version the earlier one decides, and archive and target
// then stay empty instead of taking the default.
const std::vector<TUnpackerCommandLine>& UnpackerCommandLines() {
  static const std::vector<TUnpackerCommandLine> rows = {
      {{"a.apk"}, TUnpackMode::Extract, "a.apk", ".", {}},
      {{"a.apk", "out"}, TUnpackMode::Extract, "a.apk", "out", {}},
      {{"/list", "a.apk"}, TUnpackMode::List, "a.apk", ".", {}},
      {{"a.apk", "/LIST"}, TUnpackMode::List, "a.apk", ".", {}},
      {{"/Test", "", "a.apk", "/test"}, TUnpackMode::Test, "a.apk", ".", {}},
      {{"--", "/abs/a.apk", "/abs/out"}, TUnpackMode::Extract, "/abs/a.apk", "/abs/out", {}},
      {{"/list", "--", "/list"}, TUnpackMode::List, "/list", ".", {}},
      {{"-x", "--y"}, TUnpackMode::Extract, "-x", "--y", {}},
      {{"a.apk", "/PIPE", "/pipe"}, TUnpackMode::Pipe, "a.apk", ".", {}},
      // The option word in any case, the pattern as given, every one kept in order.
      {{"/ONLY:Sub\\*.TXT", "a.apk", "/only:x/y", "out", "/Only:x/y"},
       TUnpackMode::Extract,
       "a.apk",
       "out",
       {"Sub\\*.TXT", "x/y", "x/y"}},
      {{"/test", "/only:/", "a.apk"}, TUnpackMode::Test, "a.apk", ".", {"/"}},
      {{"--", "/only:a", "b"}, TUnpackMode::Extract, "/only:a", "b", {}},
      // Help and version win wherever they stand before "--", faults and all.
      {{"a.apk", "/HELP"}, TUnpackMode::Help, "", "", {}},
      {{"/bogus", "x", "y", "z", "-h"}, TUnpackMode::Help, "", "", {}},
      {{"/?"}, TUnpackMode::Help, "", "", {}},
      {{"--HELP", "--version"}, TUnpackMode::Help, "", "", {}},
      {{"/Version", "/help"}, TUnpackMode::Version, "", "", {}},
      {{"/list", "--version", "/test"}, TUnpackMode::Version, "", "", {}},
      {{"--", "--help", "/version"}, TUnpackMode::Extract, "--help", "/version", {}},
      {{"/overwrite", "a.apk", "out"}, TUnpackMode::Extract, "a.apk", "out", {}, true},
      {{"a.apk", "/OVERWRITE", "out", "/OverWrite"},
       TUnpackMode::Extract,
       "a.apk",
       "out",
       {},
       true},
      {{"--", "/overwrite"}, TUnpackMode::Extract, "/overwrite", ".", {}},
      {{"/skip", "a.apk", "out", "/SKIP"}, TUnpackMode::Extract, "a.apk", "out", {}, false, true},
      {{"/LIST:JSON", "a.apk"}, TUnpackMode::List, "a.apk", ".", {}, false, false, TListForm::Json},
      {{"/list:0", "/list:0", "/only:x", "a.apk"},
       TUnpackMode::List,
       "a.apk",
       ".",
       {"x"},
       false,
       false,
       TListForm::Zero},
  };
  return rows;
}

// The text must match exactly. An unknown option is quoted as it was typed, while the conflict
// messages use fixed lower-case names: "/OVERWRITE" with "/Skip" still gives "/overwrite and /skip
// exclude each other". Two different modes and two different list forms have separate messages, so
// "/list:json" with "/test" is a mode conflict but "/list" with "/list:json" is a form conflict. A
// second positional argument is refused outside extraction, and a third is too many when
// extracting.
const std::vector<TUnpackerCommandLineFault>& UnpackerCommandLineFaults() {
  static const std::vector<TUnpackerCommandLineFault> rows = {
      {{}, "no archive given"},
      {{"", "/list"}, "no archive given"},
      {{"/lists", "a.apk"}, "unknown option \"/lists\""},
      {{"/overwrites", "a.apk"}, "unknown option \"/overwrites\""},
      // An absolute path given before "--" gets a hint; a lone "/x" does not.
      {{"/abs/a.apk"}, "unknown option \"/abs/a.apk\": put absolute paths after --"},
      {{"a.apk", "/tmp/out/"}, "unknown option \"/tmp/out/\": put absolute paths after --"},
      {{"/extract", "a.apk"}, "unknown option \"/extract\""},
      {{"/x\x1B"}, "unknown option \"/x\x1B\""},  // shown escaped on the console
      {{"/list", "/test", "a.apk"}, "/list, /test and /pipe exclude each other"},
      {{"/pipe", "/test", "a.apk"}, "/list, /test and /pipe exclude each other"},
      {{"/pipe", "a.apk", "/LIST"}, "/list, /test and /pipe exclude each other"},
      {{"/list:json", "/test", "a.apk"}, "/list, /test and /pipe exclude each other"},
      {{"/list", "/list:json", "a.apk"}, "/list, /list:json and /list:0 exclude each other"},
      {{"/list:0", "a.apk", "/list:JSON"}, "/list, /list:json and /list:0 exclude each other"},
      {{"/list:xml", "a.apk"}, "unknown option \"/list:xml\""},
      {{"/skip", "/overwrite", "a.apk"}, "/overwrite and /skip exclude each other"},
      {{"a.apk", "/OVERWRITE", "out", "/Skip"}, "/overwrite and /skip exclude each other"},
      {{"/only:", "a.apk"}, "/only needs a pattern: /only:PATTERN"},
      {{"a.apk", "/ONLY"}, "/only needs a pattern: /only:PATTERN"},
      {{"/onlyx", "a.apk"}, "unknown option \"/onlyx\""},
      {{"/only:a"}, "no archive given"},
      {{"a.apk", "out", "more"}, "too many arguments"},
      {{"/list", "a.apk", "out"}, "a target directory is only taken when extracting"},
      {{"/test", "a.apk", "out"}, "a target directory is only taken when extracting"},
      {{"/pipe", "a.apk", "out"}, "a target directory is only taken when extracting"},
  };
  return rows;
}

}  // namespace arkwell::test
