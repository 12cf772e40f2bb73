// Shared helpers for the tests: scratch directories, files, running the built
// programs (PosixProcess.cpp, WindowsProcess.cpp), and reading archives back
// with the format reader.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/Listing.h"
#include "support/ArchiveImage.h"

namespace arkwell::test {

namespace fs = std::filesystem;

// A fresh directory under the system's temporary directory (or under base),
// removed with everything in it when the object goes.
class TScratchDir {
 public:
  TScratchDir();
  explicit TScratchDir(const fs::path& base);
  ~TScratchDir();
  TScratchDir(const TScratchDir&) = delete;
  TScratchDir& operator=(const TScratchDir&) = delete;

  const fs::path& Path() const { return Path_; }
  fs::path operator/(const std::string& name) const { return Path_ / name; }

 private:
  fs::path Path_;
};

// Writes bytes to path, creating missing parent directories.
void WriteFile(const fs::path& path, const std::string& bytes);
std::string ReadFile(const fs::path& path);
std::vector<std::uint8_t> ReadBytes(const fs::path& path);

struct TRunResult {
  int ExitStatus = -1;  // the exit status; -1 when killed by a signal
  int Signal = 0;       // the signal that ended the program (POSIX), else 0
  std::string Out;
  std::string Err;
};

// Runs program with arguments in directory cwd, stdin empty, and collects its
// output. prefix, when given, is run in front of it (setpriv ..., taskset ...).
TRunResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const fs::path& cwd, const std::vector<std::string>& prefix = {});

// Runs program with its standard output on a pipe whose reading end is
// already closed, so that its first write fails; collects standard error.
TRunResult RunProgramIntoClosedPipe(const std::string& program,
                                    const std::vector<std::string>& arguments, const fs::path& cwd);

// Standard descriptors a child starts without, as after "<&-", ">&-" and
// "2>&-" in a shell.
struct TClosedStreams {
  bool In = false;
  bool Out = false;
  bool Err = false;
};

// Runs program with the chosen standard descriptors closed (the others as
// RunProgram sets them up) and collects the streams left open. POSIX only:
// the tests skip on Windows first.
TRunResult RunProgramWithClosedStreams(const std::string& program,
                                       const std::vector<std::string>& arguments,
                                       const fs::path& cwd, TClosedStreams closed);

// Paths of the built programs.
std::string Arkwell2Path();
std::string Arkwell3Path();
std::string ArkwellUnpackPath();

// Reads the archive file and every member (ReadEveryMember); fails the
// current test, and gives an empty result, when the archive breaks a rule.
TReadArchive ReadArchive(const fs::path& archive);

// Every path below root, links not followed, with the contents of files ("/"
// for a directory, "-> target" for a link), to show what a run created or
// touched. Empty when root does not exist.
std::map<std::string, std::string> Snapshot(const fs::path& root);

// Every regular file below root, by stored name (levels joined by '\').
// Empty when root does not exist.
std::map<std::string, std::string> TreeContents(const fs::path& root);

// The temporaries (names beginning platform::kTemporaryPrefix) below root.
std::vector<fs::path> TemporariesBelow(const fs::path& root);

// The path of directory as the host layer's listing takes it, ending with
// the host's separator, and every entry that listing gives ("." and ".."
// included), by name.
std::string ListingPath(const fs::path& directory);
std::map<std::string, platform::TDirEntry> ListDirectory(const fs::path& directory);

// True on Windows, where names are case-insensitive and the tests make no
// links or special files: the few cases that differ between hosts ask this.
bool IsWindowsHost();
// One name in the 8-bit form the host's own functions report it in (on
// Windows the ANSI code page, as the programs see it).
std::string HostName(const fs::path& name);

}  // namespace arkwell::test
