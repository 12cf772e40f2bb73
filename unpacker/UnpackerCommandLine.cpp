/*
 * Reads the command line in two passes. The first looks only for a request for help or version,
 * which settles the result at once. The second hands each "/" word to TakeOption and collects the
 * rest as paths, after which the checks that need the whole line are made. An empty fault text
 * means success throughout, and the public function turns it into a bool.
 */
#include "unpacker/UnpackerCommandLine.h"

#include <optional>
#include <string_view>

#include "platform/AsciiCase.h"

namespace arkwell {

namespace {

constexpr std::string_view kOnly = "/only:";

// Help or Version when the argument asks for one.
std::optional<TUnpackMode> InfoOption(const std::string& argument) {
  const std::string word = platform::FoldAsciiCase(argument);
  if (word == "/?" || word == "/help" || word == "-h" || word == "--help") {
    return TUnpackMode::Help;
  }
  if (word == "/version" || word == "--version") return TUnpackMode::Version;
  return std::nullopt;
}

// Modes other than List keep the Table form, so TakeOption can copy both fields whatever the
// option was.
struct TModeOption {
  TUnpackMode Mode;
  TListForm ListForm = TListForm::Table;
};

std::optional<TModeOption> ModeOption(const std::string& word) {
  if (word == "/list") return TModeOption{TUnpackMode::List};
  if (word == "/list:json") return TModeOption{TUnpackMode::List, TListForm::Json};
  if (word == "/list:0") return TModeOption{TUnpackMode::List, TListForm::Zero};
  if (word == "/test") return TModeOption{TUnpackMode::Test};
  if (word == "/pipe") return TModeOption{TUnpackMode::Pipe};
  return std::nullopt;
}

// An absolute path is the likeliest reason for an unknown option that holds
// a second "/".
std::string UnknownOption(const std::string& argument) {
  std::string fault = "unknown option \"" + argument + "\"";
  // The search starts at 1 to pass over the leading "/": "/home/a" gets the hint, "/home" does
  // not.
  if (argument.find('/', 1) != std::string::npos) fault += ": put absolute paths after --";
  return fault;
}

// Takes one argument that begins with "/"; returns what is wrong with it.
std::string TakeOption(const std::string& argument, TUnpackerSettings& settings) {
  const std::string word = platform::FoldAsciiCase(argument);
  // A bare "/only" is matched as well, so that it gets the message about the missing pattern
  // instead of "unknown option". Both "/only" (5 characters) and "/only:" (6) fail the length
  // check below.
  if (word.starts_with(kOnly) || word == "/only") {
    if (word.size() <= kOnly.size()) return "/only needs a pattern: /only:PATTERN";
    // Cut from the argument as typed, not from the folded word, so "/ONLY:*.Txt" yields "*.Txt".
    settings.Only.push_back(argument.substr(kOnly.size()));
    return {};
  }
  if (word == "/overwrite") {
    settings.Overwrite = true;
    return {};
  }
  if (word == "/skip") {
    settings.Skip = true;
    return {};
  }
  std::optional<TModeOption> mode = ModeOption(word);
  if (!mode) return UnknownOption(argument);
  // Extract stands for "no mode chosen yet", so the first mode option always passes.
  if (settings.Mode != TUnpackMode::Extract && settings.Mode != mode->Mode) {
    return "/list, /test and /pipe exclude each other";
  }
  // Getting here with List already set means the new option is a list form too. Repeating
  // "/list:0" is accepted, but "/list" followed by "/list:json" is not.
  if (settings.Mode == TUnpackMode::List && settings.ListForm != mode->ListForm) {
    return "/list, /list:json and /list:0 exclude each other";
  }
  settings.Mode = mode->Mode;
  settings.ListForm = mode->ListForm;
  return {};
}

// What is wrong with the arguments, or an empty text when they are fine.
std::string FaultOf(const std::vector<std::string>& arguments, TUnpackerSettings& settings) {
  // This pass runs before any option is judged, so "/bogus --help" still gives Help. It returns
  // without requiring an archive, leaving ArchivePath as it was.
  for (const std::string& argument : arguments) {
    if (argument == "--") break;
    if (std::optional<TUnpackMode> info = InfoOption(argument)) {
      settings.Mode = *info;
      return {};
    }
  }
  bool optionsEnded = false;
  std::vector<std::string> paths;
  for (const std::string& argument : arguments) {
    if (argument.empty()) continue;
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
      continue;
    }
    // Only "/" begins an option here, so a word such as "-x" counts as a path.
    if (!optionsEnded && argument.front() == '/') {
      std::string fault = TakeOption(argument, settings);
      if (!fault.empty()) return fault;
      continue;
    }
    paths.push_back(argument);
  }
  // Checked after the loop because the two options may come in either order.
  if (settings.Overwrite && settings.Skip) return "/overwrite and /skip exclude each other";
  if (paths.empty()) return "no archive given";
  if (paths.size() > 2) return "too many arguments";
  if (paths.size() == 2 && settings.Mode != TUnpackMode::Extract) {
    return "a target directory is only taken when extracting";
  }
  settings.ArchivePath = paths[0];
  settings.TargetDir = paths.size() == 2 ? paths[1] : ".";
  return {};
}

}  // namespace

bool ParseUnpackerCommandLine(const std::vector<std::string>& arguments,
                              TUnpackerSettings& settings, std::string& fault) {
  // Assigned on success too, which clears any earlier text in fault. On failure, settings may keep
  // options taken before the fault was found.
  fault = FaultOf(arguments, settings);
  return fault.empty();
}

}  // namespace arkwell
