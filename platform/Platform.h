// The operating system behind one small interface. Each host has its own
// implementation file (PosixPlatform.cpp, WindowsPlatform.cpp), chosen by the
// build; nothing else in the system talks to the OS.
//
// Paths and names are 8-bit strings exactly as the host reports them.
// Operations on open files raise EInOutError (with the operation, the path and
// the OS's code and text) on failure, including short transfers; the two opens
// and the directory tests report failure in their result instead.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace arkwell::platform {

// Identity of a file or directory on its volume. Two ids that are both Known
// and equal name the same object, whatever paths led to them.
struct TFileId {
  std::uint64_t Volume = 0;
  std::uint64_t Index = 0;
  bool Known = false;

  bool SameAs(const TFileId& other) const {
    return Known && other.Known && Volume == other.Volume && Index == other.Index;
  }
};

// One entry of a directory listing, links resolved: Size, IsDirectory and
// IsRegularFile describe what the entry leads to; IsLink tells that the entry
// itself is a symbolic link (on Windows also a junction). An entry whose
// target cannot be examined (a dangling link) is reported as a file of size 0
// that is not regular, with an unknown id.
struct TDirEntry {
  std::string Name;
  std::uint64_t Size = 0;
  bool IsDirectory = false;
  bool IsRegularFile = false;
  bool IsLink = false;
  TFileId Id;
};

class TFile;
class TOwnedHandle;  // private to the platform files

// Why a file could not be opened: the system's text and code, or, for a path
// that is there but not a regular file, a text of our own and code 0.
struct TOpenFailure {
  std::string Text;
  int Code = 0;

  // What is said of a path that is there but is no regular file.
  static TOpenFailure NotRegularFile() { return TOpenFailure{"not a regular file", 0}; }

  // "No such file or directory (code 2)"
  std::string Message() const {
    return Code == 0 ? Text : Text + " (code " + std::to_string(Code) + ")";
  }
};

// Opens the files of one listed directory later, on any thread, as the
// listing that made it would (TDirectoryListing::OpenFileForRead): it holds
// the directory on its own (a descriptor of its own on POSIX, the path on
// Windows), so that it outlives the listing and its Release. Copies share
// what they hold, which is given up with the last of them; one copy is used
// by one thread at a time.
class TDirectoryOpener {
 public:
  // As TDirectoryListing::OpenFileForRead, for an entry the listing
  // delivered; also once the listing is released or gone.
  std::optional<TFile> OpenFileForRead(const TDirEntry& entry, TOpenFailure& failure) const;
  const std::string& DiskPath() const;
  // What the opener holds, the same for all its copies: tells apart the
  // openers of different listings.
  const void* Identity() const { return Held_.get(); }

 private:
  friend class TDirectoryListing;
  struct THeld;
  explicit TDirectoryOpener(std::shared_ptr<const THeld> held) : Held_(std::move(held)) {}

  std::shared_ptr<const THeld> Held_;
};

// Enumerates every entry of one directory, hidden ones and "." and ".."
// included, in the order the host delivers them.
//
// A listing holds the directory open (a descriptor on POSIX, a search handle
// on Windows) so that its entries are examined and opened relative to it,
// whatever the length of the path that leads there. Release gives that up to
// bound the number held along a deep walk: the entries not yet delivered are
// read into memory first, so Next goes on in the same order once Reacquire
// has taken the directory up again.
class TDirectoryListing {
 public:
  TDirectoryListing();
  ~TDirectoryListing();
  TDirectoryListing(const TDirectoryListing&) = delete;
  TDirectoryListing& operator=(const TDirectoryListing&) = delete;

  // Starts listing the directory at diskPath (absolute, ending with a
  // separator). False when not even a first entry can be had; nothing is
  // reported.
  bool Open(const std::string& diskPath);
  // Starts listing the directory entry, delivered by parent (which holds its
  // directory), without looking its whole path up again. Its disk path is
  // the parent's, entry.Name and a separator. False as for Open.
  bool OpenSubdirectory(const TDirectoryListing& parent, const TDirEntry& entry);
  // The next entry; false at the end or on any error of the enumeration.
  // Only while the listing holds its directory.
  bool Next(TDirEntry& entry);
  // Identity of the listed directory itself.
  TFileId Id() const;
  const std::string& DiskPath() const;
  // Opens entry, delivered by this listing, as TFile::OpenForRead would open
  // DiskPath() + entry.Name (which becomes the file's Path()), but without
  // looking the whole path up again. Fails for an entry the listing found not
  // to be a regular file, and while the directory is released; failure then
  // says why.
  std::optional<TFile> OpenFileForRead(const TDirEntry& entry, TOpenFailure& failure) const;
  // An opener for this directory's entries, made at the first call while
  // the directory is held and shared by the calls after it. Empty while the
  // directory is released, or when the host refuses what the opener would
  // hold (then OpenFileForRead still works).
  std::optional<TDirectoryOpener> Opener();

  // Reads the entries not yet delivered into memory and closes what the host
  // holds for the directory. An error of the enumeration ends the entries
  // kept, as it would end Next.
  void Release();
  // Whether the directory is held: after Open or OpenSubdirectory, until
  // Release, and again after a Reacquire that succeeded.
  bool Held() const;
  // Takes the released directory up again as the parent of child, a
  // subdirectory it listed that is held and was not reached through a link.
  // False when what is found there is not this directory.
  bool ReacquireAsParentOf(const TDirectoryListing& child);
  // Takes the released directory up again by its name in parent, the held
  // listing it was opened from. False when what is found there is not this
  // directory.
  bool ReacquireFrom(const TDirectoryListing& parent);

 private:
  struct TState;
  std::unique_ptr<TState> State_;
};

// An open file. Move-only; the destructor closes a file still open and ignores
// the result (use Close() to have it checked).
class TFile {
 public:
  // Opens an existing regular file for reading only, letting other processes
  // read and write it. Never blocks on special files: anything that is not a
  // regular file fails to open. Empty on failure, which failure then
  // describes.
  static std::optional<TFile> OpenForRead(const std::string& path, TOpenFailure& failure);
  static std::optional<TFile> OpenForRead(const std::string& path) {
    TOpenFailure ignored;
    return OpenForRead(path, ignored);
  }
  // Creates the file, or truncates an existing one, for reading and writing,
  // letting other processes read and write it. Empty on failure, which
  // failure then describes.
  static std::optional<TFile> Create(const std::string& path, TOpenFailure& failure);
  static std::optional<TFile> Create(const std::string& path) {
    TOpenFailure ignored;
    return Create(path, ignored);
  }
  // Creates a file without a name that others could open, for reading and
  // writing, in the directory of besidePath (the current one when it names
  // none): a spool that is gone once closed, or once the process ends. Empty
  // on failure, which failure then describes.
  static std::optional<TFile> CreateUnnamed(const std::string& besidePath, TOpenFailure& failure);

  TFile(TFile&& other) noexcept;
  TFile& operator=(TFile&& other) noexcept;
  ~TFile();

  // Reads exactly data.size() bytes at the current position.
  void Read(std::span<std::uint8_t> data);
  // Reads exactly data.size() bytes at offset; the current position is kept.
  // Several threads may read with ReadAt at once, each at its own offsets
  // (the position is then kept only for calls that do not overlap in time).
  void ReadAt(std::uint64_t offset, std::span<std::uint8_t> data);
  // Reads exactly data.size() bytes at the current position as one part of
  // a read of whole bytes, of which before come ahead of this part: a short
  // transfer is reported with the whole read's counts, as Read of all whole
  // bytes would report it. Lets a file of any size be read part by part.
  void ReadPart(std::span<std::uint8_t> data, std::uint64_t before, std::uint64_t whole);
  // Writes all of data at the current position.
  void Write(std::span<const std::uint8_t> data);
  std::uint64_t Position();
  void SeekToStart();
  std::uint64_t Size();
  TFileId Id();
  void Close();

  const std::string& Path() const { return Path_; }

 private:
  // Open files relative to the listed directory; the archive's temporary.
  friend class TDirectoryListing;
  friend class TDirectoryOpener;
  friend class TArchiveTarget;
  TFile(TOwnedHandle handle, std::string path);

  std::unique_ptr<TOwnedHandle> Handle_;  // the host's open file
  std::string Path_;
};

// True when path names an existing directory (links followed).
bool IsExistingDirectory(const std::string& path);
// The absolute form of path against the current directory, with exactly one
// separator at its end.
std::string AbsoluteDirectoryPath(const std::string& path);
// The host's path separator, used to join disk paths.
char PathSeparator();
// Why the host cannot hold a stored name as it is, beyond what every host
// refuses (empty levels, "." and "..", a leading backslash, a '/'): empty when
// it can. POSIX hosts hold every byte but 0 and '/'; Windows forbids control
// bytes in names and takes "C:" at the start for a drive.
std::string HostNameFault(std::string_view name);
// Puts name into the form in which the host compares names: unchanged where
// case matters (POSIX), upper-cased by the ANSI code page's rule where it
// does not (Windows), so that two names the host takes for one compare equal
// byte for byte.
void FoldNameCase(std::string& name);

// Writes text and a line end to standard output. After GatherOutputLines,
// and unless standard output is a terminal, lines gather in a buffer that
// goes out when it fills, before any other write to standard output or
// standard error, and at FlushOutput; otherwise each line goes out at once,
// in one write. A failed or short write raises EInOutError, from the call
// that makes it.
void WriteLine(std::string_view text);
// From now on WriteLine gathers lines (not on a terminal): for a program
// that writes many and calls FlushOutput before it ends. Called once, early.
void GatherOutputLines();
// Writes the lines gathered so far; raises EInOutError.
void FlushOutput();
// Writes data to standard output as it is, after the lines gathered, with no
// line-end translation on any host. A failed or short write raises
// EInOutError.
void WriteOut(std::span<const std::uint8_t> data);
// Writes text to standard error, after the lines gathered for standard output;
// failures are ignored (it is the last resort). A failure to write those lines
// is kept, and raised by the next WriteLine, WriteOut or FlushOutput.
void WriteError(std::string_view text);

// Process set-up every program runs first: a standard stream the process was
// started without is opened on the null device for reading only, so that no
// file takes its place and every console write to it fails; a broken pipe is
// an error result rather than a signal; the console takes bytes as they are.
void InitProcess();
// From now on a write to standard output whose reader has gone (a pipe
// closed at its other end, as "| head" leaves it) ends the process at once
// and without a message, as filters do: by SIGPIPE on POSIX hosts, with
// status 1 on Windows. Other failures of standard output still raise.
void EndQuietlyWhenOutputReaderGoes();
// Number of cores online, at least 1.
unsigned OnlineCores();

// Asks the host to back memory, allocated and not yet touched, with large
// pages where it can (transparent huge pages on Linux), so that filling many
// megabytes takes a page fault every 2 MiB rather than every 4 KiB. Changes
// nothing else; a host that cannot, or refuses, leaves the memory as it is.
void PrepareLargeMemory(std::span<std::uint8_t> memory);

}  // namespace arkwell::platform
