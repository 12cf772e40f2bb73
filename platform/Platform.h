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
// IsRegularFile describe what the entry leads to. An entry whose target cannot
// be examined (a dangling link) is reported as a file of size 0 that is not
// regular, with an unknown id.
struct TDirEntry {
  std::string Name;
  std::uint64_t Size = 0;
  bool IsDirectory = false;
  bool IsRegularFile = false;
  TFileId Id;
};

class TFile;

// Why a file could not be opened: the system's text and code, or, for a path
// that is there but not a regular file, a text of our own and code 0.
struct TOpenFailure {
  std::string Text;
  int Code = 0;

  // "No such file or directory (code 2)"
  std::string Message() const {
    return Code == 0 ? Text : Text + " (code " + std::to_string(Code) + ")";
  }
};

// Enumerates every entry of one directory, hidden ones and "." and ".."
// included, in the order the host delivers them.
class TDirectoryListing {
 public:
  TDirectoryListing();
  ~TDirectoryListing();
  TDirectoryListing(const TDirectoryListing&) = delete;
  TDirectoryListing& operator=(const TDirectoryListing&) = delete;

  // Starts listing the directory at diskPath (which ends with a separator).
  // False when not even a first entry can be had; nothing is reported.
  bool Open(const std::string& diskPath);
  // The next entry; false at the end or on any error of the enumeration.
  bool Next(TDirEntry& entry);
  // Identity of the listed directory itself.
  TFileId Id() const;
  // Opens entry, delivered by this listing, as TFile::OpenForRead would open
  // the listed path + entry.Name (which becomes the file's Path()), but
  // without looking the whole path up again. Fails for an entry the listing
  // found not to be a regular file.
  std::optional<TFile> OpenFileForRead(const TDirEntry& entry) const;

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
  // letting other processes read and write it. Empty on failure.
  static std::optional<TFile> Create(const std::string& path);

  TFile(TFile&& other) noexcept;
  TFile& operator=(TFile&& other) noexcept;
  ~TFile();

  // Reads exactly data.size() bytes at the current position.
  void Read(std::span<std::uint8_t> data);
  // Reads exactly data.size() bytes at offset; the current position is kept.
  // Several threads may read with ReadAt at once, each at its own offsets
  // (the position is then kept only for calls that do not overlap in time).
  void ReadAt(std::uint64_t offset, std::span<std::uint8_t> data);
  // Writes all of data at the current position.
  void Write(std::span<const std::uint8_t> data);
  std::uint64_t Position();
  void SeekToStart();
  std::uint64_t Size();
  TFileId Id();
  void Close();

  const std::string& Path() const { return Path_; }

 private:
  friend class TDirectoryListing;  // opens files relative to the listed directory
  TFile(std::intptr_t handle, std::string path);

  std::intptr_t Handle_;
  std::string Path_;
};

// True when path names an existing directory (links followed).
bool IsExistingDirectory(const std::string& path);
// The absolute form of path against the current directory, with exactly one
// separator at its end.
std::string AbsoluteDirectoryPath(const std::string& path);
// The host's path separator, used to join disk paths.
char PathSeparator();

// Writes text and a line end to standard output in one write. A failed or
// short write raises EInOutError.
void WriteLine(std::string_view text);
// Writes text to standard error; failures are ignored (it is the last resort).
void WriteError(std::string_view text);

// Process set-up every program runs first: a broken pipe is an error result
// rather than a signal, and the console takes bytes as they are.
void InitProcess();
// Number of cores online, at least 1.
unsigned OnlineCores();

}  // namespace arkwell::platform
