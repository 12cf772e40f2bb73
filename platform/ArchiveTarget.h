// The archive a build run writes. Each host has its own implementation file
// (PosixArchiveTarget.cpp, WindowsArchiveTarget.cpp), chosen by the build.
//
// The archive is written to a temporary file in the directory where its path
// leads and takes the archive's name only once it is finished, in one step, so
// that a run that fails or is interrupted leaves the file that was there
// before exactly as it was, and the name never leads to half an archive. A
// device at the path (/dev/null, NUL) is written in place: renaming onto it
// would replace the device.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/File.h"

namespace arkwell::platform {

class TArchiveTarget {
 public:
  // Makes the temporary for the archive at path. Empty when no archive can be
  // made there, as a create or truncate at path would have failed: a missing
  // or unwritable directory, a directory of that name, a file there that
  // cannot be written. A symbolic link at path is followed (POSIX), so that
  // it keeps pointing where it did. On POSIX also makes sure that SIGINT,
  // SIGTERM and SIGHUP remove the temporary: call it before any thread
  // starts.
  static std::optional<TArchiveTarget> Create(const std::string& path);

  TArchiveTarget(TArchiveTarget&& other) noexcept;
  TArchiveTarget& operator=(TArchiveTarget&&) = delete;
  // Unless Finish succeeded, closes and removes the temporary; failures are
  // ignored then: it is the clean-up.
  ~TArchiveTarget();

  // The file being written, open for reading and writing; its errors name
  // the archive's path as it was given.
  TFile& File() { return *File_; }
  // What a walk of the source tree must pass over: the file being written
  // and the one now under the archive's name (unknown when there is none).
  TFileId WrittenId() const { return WrittenId_; }
  TFileId PreviousId() const { return PreviousId_; }

  // Closes the file and gives it the archive's name, replacing the file
  // there, whose permission bits it takes over; a new archive has what the
  // umask leaves of 0666. Raises EInOutError.
  void Finish();

 private:
  struct TState;  // each host's: where the temporary is
  TArchiveTarget(std::unique_ptr<TState> state, TFile file, TFileId written, TFileId previous);

  std::unique_ptr<TState> State_;  // empty for a device written in place
  std::optional<TFile> File_;
  TFileId WrittenId_;
  TFileId PreviousId_;
  bool Finished_ = false;
};

}  // namespace arkwell::platform
