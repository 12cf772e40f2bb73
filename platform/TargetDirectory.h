// Creating new files below one target directory and nowhere else. Each host
// has its own implementation file (PosixTargetDirectory.cpp, ...), chosen by
// the build.
//
// Every level below the target is reached relative to the level above it,
// one at a time, so that no symbolic link that is already there (at any level,
// the last one included) is ever followed, and no existing entry is ever
// replaced. Expected refusals are reported in results; every other OS failure
// raises EInOutError with the path as context.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/Platform.h"

namespace arkwell::platform {

// A new file opened for writing by TTargetDirectory::CreateNewFile. Move-only;
// the destructor closes a file still open and ignores the result.
class TOutputFile {
 public:
  TOutputFile(TOutputFile&& other) noexcept;
  TOutputFile& operator=(TOutputFile&& other) = delete;
  ~TOutputFile();

  // Writes all of data at the end; raises EInOutError on a failed or short
  // write.
  void Write(std::span<const std::uint8_t> data);
  // Closes the file, keeping it; raises EInOutError.
  void Close();
  // Closes the file if still open and removes it, if the entry still is the
  // file this object created (also after a failed Close). Failures are
  // ignored: it is the clean-up after a failure.
  void Discard();

  const std::string& Path() const { return Path_; }

 private:
  friend class TTargetDirectory;
  TOutputFile(std::intptr_t handle, std::intptr_t parent, TFileId id, std::string leaf,
              std::string path);
  void CloseHandles();

  std::intptr_t Handle_;
  std::intptr_t Parent_;  // the directory holding the file, kept open for Discard
  TFileId Id_;            // the file created, so Discard removes nothing else
  std::string Leaf_;
  std::string Path_;
};

// Why CreateNewFile made no file.
enum class TCreateStatus {
  Created,
  Exists,    // the last level exists already (as anything, a link included)
  Blocked,   // a directory level exists as something other than a plain directory
  Reserved,  // a level is a name the host gives another meaning (a device, a stream)
};

struct TCreateResult {
  TCreateStatus Status = TCreateStatus::Created;
  std::optional<TOutputFile> File;  // set exactly when Created
  std::size_t BlockedLevel = 0;     // index into levels, when Blocked or Reserved
};

class TTargetDirectory {
 public:
  // Opens the directory at path, first creating it and its missing parents
  // when it does not exist. Links within path itself are followed: the user
  // named it. Raises EInOutError.
  explicit TTargetDirectory(const std::string& path);
  ~TTargetDirectory();
  TTargetDirectory(const TTargetDirectory&) = delete;
  TTargetDirectory& operator=(const TTargetDirectory&) = delete;

  // Creates levels.back() as a new, empty file below the directories
  // levels[0 .. n-2], making those that are missing. levels is not empty and
  // every level is one plain name (not empty, ".", "..", and without a
  // separator): the caller has checked it. Directories made on the way stay
  // when a later step fails.
  TCreateResult CreateNewFile(std::span<const std::string> levels);

 private:
  std::intptr_t Handle_;
  std::string Path_;
};

}  // namespace arkwell::platform
