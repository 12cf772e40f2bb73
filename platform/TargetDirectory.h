// Creating files below one target directory and nowhere else. Each host has
// its own implementation file (PosixTargetDirectory.cpp, ...), chosen by the
// build.
//
// Every level below the target is reached relative to the level above it,
// one at a time, so that no symbolic link that is already there (at any level,
// the last one included) is ever followed. A file is written under a temporary
// name in its directory and only then given its own name, so that no entry
// under a member's name ever holds part of a file. Expected refusals are
// reported in results; every other OS failure raises EInOutError with the path
// as context.
//
// Threading: the operations on levels and temporary files may run on several
// threads at once, each temporary file used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/File.h"

namespace arkwell::platform {

// Every temporary file's name begins with this; no member may have a level
// that begins so (in any letter case), so that what a crash leaves behind is
// never taken for a member.
inline constexpr std::string_view kTemporaryPrefix = ".arkwell-partial-";

// A hash under which the host's file systems might take two stored names for
// the same entry: names that may name one entry always hash alike. POSIX
// hashes with ASCII letters folded (case-insensitive mounts); on Windows,
// where letter case follows the code page and short names alias long ones,
// every name hashes alike.
std::uint64_t AliasHash(std::string_view name);
// The same taken a piece at a time: AliasHashAfter(AliasHash(a), b) is
// AliasHash(a + b), so that every prefix of a deep name hashes in time
// linear in the name's length.
std::uint64_t AliasHashAfter(std::uint64_t prefix, std::string_view more);

// What the file systems below a target are taken to refuse, besides what
// they really refuse: a seam for the tests, so that the paths taken on file
// systems this machine lacks stay tested (POSIX: files without a name,
// O_TMPFILE; renameat2's RENAME_NOREPLACE; hard links, as on FAT). Set it
// before any extraction starts; Windows takes none of it.
struct TFileSystemRefusals {
  bool UnnamedFiles = false;
  bool ExclusiveRename = false;
  bool Links = false;
};
void SimulateRefusals(const TFileSystemRefusals& refusals);

// Makes sure that an interrupting signal (SIGINT, SIGTERM, SIGHUP, unless the
// process ignores it) removes every temporary file still open and then ends
// the process as the signal would have. Call it before starting threads that
// create temporary files; later calls do nothing. Windows needs nothing:
// there a temporary file is removed by the system when the process ends.
void RemoveTemporariesOnInterrupt();

// One directory level below the target (or the target itself), opened
// without following links. Shared by whatever is made in it; closed when the
// last holder lets go.
class TDirectoryLevel;
using TLevel = std::shared_ptr<const TDirectoryLevel>;

enum class TLevelStatus {
  Opened,
  Missing,   // there is nothing of that name
  Blocked,   // something other than a plain directory has the name (a link included)
  Reserved,  // the host gives the name another meaning (a device, a stream)
};

struct TLevelResult {
  TLevelStatus Status = TLevelStatus::Opened;
  TLevel Level;  // set exactly when Opened
};

// What has a name in a directory, links not followed.
enum class TEntryKind {
  None,
  Directory,
  FileOrLink,  // a regular file or a symbolic link
  Special,     // a device, a FIFO, a socket
  Reserved,    // the host gives the name another meaning
};

// Where TTemporaryFile::Place left the file.
enum class TPlaceStatus {
  Placed,
  Exists,     // something has the name and was not to be replaced
  Directory,  // a directory has the name; it is never replaced
  Special,    // a device, a FIFO or a socket has the name; it is never replaced
};

// A new file, opened for writing, that has no name of a member until placed:
// on POSIX file systems that can, a file without any name (O_TMPFILE), which
// is gone whatever ends the process; elsewhere a file under a temporary name.
// Move-only. Unless it was placed, the destructor removes it, if the entry
// still is the file this object created; failures are ignored then: it is
// the clean-up.
class TTemporaryFile {
 public:
  TTemporaryFile(TTemporaryFile&& other) noexcept;
  TTemporaryFile& operator=(TTemporaryFile&& other) = delete;
  ~TTemporaryFile();

  // Writes all of data at the end; raises EInOutError on a failed or short
  // write.
  void Write(std::span<const std::uint8_t> data);
  // Ends the writing; raises EInOutError when the host reports that the data
  // did not make it (a failed close).
  void Close();
  // After Close: gives the file its name, at once, so that the name never
  // leads to part of the file. Without replace nothing that exists is
  // replaced; with it an existing regular file or symbolic link is (the entry
  // itself: a link is never written through). Raises EInOutError. On a file
  // system that can neither refuse to replace in a rename nor make a hard
  // link (FAT), the name is checked to be free and the file then renamed to
  // it: an entry made by someone else at that instant is replaced (never
  // opened or written through).
  TPlaceStatus Place(bool replace);
  // After a Place: takes the name away again, if the entry still is this
  // file. The clean-up when a run ends before the file could be reported;
  // failures are ignored.
  void Unplace() noexcept;

  // The path the file is meant to get, which messages name.
  const std::string& Path() const { return Path_; }

 private:
  friend class TTargetDirectory;
  TTemporaryFile(TOwnedHandle handle, TLevel directory, TFileId id, std::string name,
                 std::string leaf, std::string path);
  // Closes the handle if still open and, unless placed, removes the file.
  void Dispose() noexcept;
  // POSIX, for a file without a name: links it to its name (or, replacing,
  // to a temporary name renamed over the old entry); empty when the file
  // system refuses links. GiveName copies it into a file under a temporary
  // name instead, which Place then renames.
  std::optional<TPlaceStatus> PlaceUnnamed(bool replace);
  void GiveName();

  std::unique_ptr<TOwnedHandle> Handle_;  // the host's open file
  TLevel Directory_;                      // holds the directory open for Place and the clean-up
  TFileId Id_;                            // the file created, so that nothing else is removed
  std::string Name_;                      // the temporary name in Directory_; empty: unnamed
  std::string Leaf_;                      // the name it is meant to get there
  std::string Path_;
  bool Placed_ = false;
};

class TTargetDirectory {
 public:
  // Opens the directory at path, first creating it and its missing parents
  // when it does not exist. Links within path itself are followed: the user
  // named it. Raises EInOutError.
  explicit TTargetDirectory(const std::string& path);
  TTargetDirectory(const TTargetDirectory&) = delete;
  TTargetDirectory& operator=(const TTargetDirectory&) = delete;

  const TLevel& Root() const { return Root_; }

  // name is one plain level (not empty, ".", "..", and without a separator):
  // the caller has checked it. parent is Root() or a level opened below it.

  // Opens the directory name below parent, never what a link leads to.
  TLevelResult OpenLevel(const TLevel& parent, const std::string& name) const;
  // Makes the directory name below parent when nothing has the name, then
  // opens it as OpenLevel does.
  TLevelResult MakeLevel(const TLevel& parent, const std::string& name) const;
  // What has the name below parent.
  TEntryKind Look(const TLevel& parent, const std::string& name) const;
  // Creates a new, empty file under a temporary name in parent, meant to get
  // the name leaf there.
  TTemporaryFile CreateTemporary(const TLevel& parent, const std::string& leaf) const;

 private:
  TLevel Root_;
};

}  // namespace arkwell::platform
