/*
 * Sorts the arguments in one pass: words beginning with "/" are options until "--" appears, and
 * the rest are collected as paths. The paths are counted only after the loop, so a mode option may
 * also follow the archive it applies to. ArchivePath and TargetDir are written once every check
 * has passed, while Mode and Overwrite change during the loop and may already be set when a fault
 * text is returned.
 */
#include "unpacker/UnpackCommandLine.h"

#include <algorithm>
#include <optional>

namespace arkwell {

namespace {

std::string Lowered(std::string argument) {
  std::transform(argument.begin(), argument.end(), argument.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return argument;
}

std::optional<TUnpackMode> ModeOption(const std::string& argument) {
  if (argument == "/list") return TUnpackMode::List;
  if (argument == "/test") return TUnpackMode::Test;
  return std::nullopt;
}

}  // namespace

std::string ParseUnpackCommandLine(const std::vector<std::string>& arguments,
                                   TUnpackSettings& settings) {
  bool optionsEnded = false;
  std::vector<std::string> paths;
  for (const std::string& argument : arguments) {
    if (argument.empty()) continue;
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
      continue;
    }
    if (!optionsEnded && argument.front() == '/') {
      const std::string option = Lowered(argument);
      if (option == "/overwrite") {
        settings.Overwrite = true;
        continue;
      }
      std::optional<TUnpackMode> mode = ModeOption(option);
      if (!mode) return "unknown option \"" + argument + "\"";
      // Extract doubles as "no mode chosen yet": "/list /list" passes, "/list /test" is refused.
      if (settings.Mode != TUnpackMode::Extract && settings.Mode != *mode) {
        return "/list and /test exclude each other";
      }
      settings.Mode = *mode;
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

}  // namespace arkwell
