// Writing a file below a target directory the way an extraction does, level
// by level and through a temporary, for the target-directory tests of every
// host.
#pragma once

#include <string>
#include <vector>

#include "platform/TargetDirectory.h"
#include "support/TestData.h"
#include "support/TestSupport.h"

namespace arkwell::test {

enum class TWritten { Placed, Exists, Directory, Special, Blocked, Reserved };

struct TWriteResult {
  TWritten Outcome = TWritten::Placed;
  std::size_t Level = 0;  // the level in the way, when Blocked or Reserved
};

// Opens or makes levels[0 .. n-2] below target, then writes contents under
// levels.back() as a temporary and places it.
inline TWriteResult WriteBelow(const platform::TTargetDirectory& target,
                               const std::vector<std::string>& levels, const std::string& contents,
                               bool replace = false) {
  using platform::TLevelStatus;
  platform::TLevel level = target.Root();
  for (std::size_t i = 0; i + 1 < levels.size(); ++i) {
    platform::TLevelResult opened = target.OpenLevel(level, levels[i]);
    if (opened.Status == TLevelStatus::Missing) opened = target.MakeLevel(level, levels[i]);
    if (opened.Status == TLevelStatus::Blocked) return {TWritten::Blocked, i};
    if (opened.Status == TLevelStatus::Reserved) return {TWritten::Reserved, i};
    level = opened.Level;
  }
  if (target.Look(level, levels.back()) == platform::TEntryKind::Reserved) {
    return {TWritten::Reserved, levels.size() - 1};
  }
  platform::TTemporaryFile file = target.CreateTemporary(level, levels.back());
  file.Write(Bytes(contents));
  file.Close();
  switch (file.Place(replace)) {
    case platform::TPlaceStatus::Placed:
      return {TWritten::Placed};
    case platform::TPlaceStatus::Exists:
      return {TWritten::Exists};
    case platform::TPlaceStatus::Directory:
      return {TWritten::Directory};
    case platform::TPlaceStatus::Special:
      return {TWritten::Special};
  }
  return {};
}

// Has the target directory take its file systems to refuse what refusals
// says, for as long as the object lives.
class TSimulatedRefusals {
 public:
  explicit TSimulatedRefusals(const platform::TFileSystemRefusals& refusals) {
    platform::SimulateRefusals(refusals);
  }
  ~TSimulatedRefusals() { platform::SimulateRefusals({}); }
  TSimulatedRefusals(const TSimulatedRefusals&) = delete;
  TSimulatedRefusals& operator=(const TSimulatedRefusals&) = delete;
};

// The entries of directory whose names begin like a temporary file's.
inline std::vector<fs::path> Temporaries(const fs::path& directory) {
  std::vector<fs::path> found;
  for (const auto& item : fs::directory_iterator(directory)) {
    if (item.path().filename().string().starts_with(platform::kTemporaryPrefix)) {
      found.push_back(item.path());
    }
  }
  return found;
}

}  // namespace arkwell::test
