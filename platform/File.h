// Open files: reading the sources and the archive, writing the archive.
// Each host has its own implementation file (Posix*.cpp, Windows*.cpp),
// chosen by the build; nothing else in the system talks to the OS. Paths and
// names are 8-bit strings exactly as the host reports them.
//
// Operations on open files raise EInOutError (with the operation, the path and
// the OS's code and text) on failure, including short transfers; the opens
// report failure in their result instead.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace arkwell::platform {

class TOwnedHandle;  // private to the platform files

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
  // Open files relative to the listed directory (Listing.h); the archive's
  // temporary (ArchiveTarget.h).
  friend class TDirectoryListing;
  friend class TDirectoryOpener;
  friend class TArchiveTarget;
  TFile(TOwnedHandle handle, std::string path);

  std::unique_ptr<TOwnedHandle> Handle_;  // the host's open file
  std::string Path_;
};

}  // namespace arkwell::platform
