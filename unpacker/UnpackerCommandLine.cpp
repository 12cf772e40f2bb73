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

std::optional<TUnpackMode> ModeOption(const std::string& word) {
  if (word == "/list") return TUnpackMode::List;
  if (word == "/test") return TUnpackMode::Test;
  if (word == "/pipe") return TUnpackMode::Pipe;
  return std::nullopt;
}

// Takes one argument that begins with "/"; returns what is wrong with it.
std::string TakeOption(const std::string& argument, TUnpackerSettings& settings) {
  const std::string word = platform::FoldAsciiCase(argument);
  if (word.starts_with(kOnly) || word == "/only") {
    if (word.size() <= kOnly.size()) return "/only needs a pattern: /only:PATTERN";
    settings.Only.push_back(argument.substr(kOnly.size()));
    return {};
  }
  if (word == "/overwrite") {
    settings.Overwrite = true;
    return {};
  }
  std::optional<TUnpackMode> mode = ModeOption(word);
  if (!mode) return "unknown option \"" + argument + "\"";
  if (settings.Mode != TUnpackMode::Extract && settings.Mode != *mode) {
    return "/list, /test and /pipe exclude each other";
  }
  settings.Mode = *mode;
  return {};
}

// What is wrong with the arguments, or an empty text when they are fine.
std::string FaultOf(const std::vector<std::string>& arguments, TUnpackerSettings& settings) {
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
    if (!optionsEnded && argument.front() == '/') {
      std::string fault = TakeOption(argument, settings);
      if (!fault.empty()) return fault;
      continue;
    }
    paths.push_back(argument);
  }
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
  fault = FaultOf(arguments, settings);
  return fault.empty();
}

}  // namespace arkwell
