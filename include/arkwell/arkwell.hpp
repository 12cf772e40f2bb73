// The C++ API of libarkwell (C++20): RAII readers and writers over the C
// API of arkwell.h, header-only, so that the C API stays the whole ABI.
//
// Every failure throws arkwell::ELibraryError, which carries the C API's
// result code (ARKWELL_ERROR_...) and its message; the one expected miss,
// a name that is not in the archive, is an empty optional instead. Handles
// are move-only; a moved-from handle may only be assigned to or destroyed.
// The threading rules of the C API hold: one thread at a time per handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "arkwell/arkwell.h"

namespace arkwell {

// A failed call of the C API: Code() is its result, what() its message.
class ELibraryError : public std::runtime_error {
 public:
  ELibraryError(int code, const std::string& message) : std::runtime_error(message), Code_(code) {}
  int Code() const noexcept { return Code_; }

 private:
  int Code_;
};

namespace detail {

// Returns a successful result; throws ELibraryError for a failed one.
inline int Check(int result) {
  if (result < 0) throw ELibraryError(result, arkwell_last_error());
  return result;
}

}  // namespace detail

// The library's version, "major.minor.patch".
inline std::string_view Version() noexcept {
  return arkwell_version();
}

// One member, as its directory record describes it.
struct TEntry {
  std::string_view Name;  // the stored name (levels joined by '\'); valid while the reader is open
  std::uint32_t OriginalSize = 0;
  std::uint32_t StoredSize = 0;
  std::uint32_t Crc = 0;  // CRC-32 of the original bytes
  std::uint32_t Offset = 0;
  unsigned Flags = 0;  // ARKWELL_ENTRY_ bits

  bool Compressed() const noexcept { return (Flags & ARKWELL_ENTRY_COMPRESSED) != 0; }
  bool Scrambled() const noexcept { return (Flags & ARKWELL_ENTRY_SCRAMBLED) != 0; }
};

// An open archive whose header and whole directory have been checked.
class TReader {
 public:
  // The archive at path; the file stays open as long as the reader.
  static TReader Open(const std::string& path) {
    arkwell_reader* handle = nullptr;
    detail::Check(arkwell_reader_open(path.c_str(), &handle));
    return TReader(handle);
  }

  // The archive in bytes, read in place: they must outlive the reader.
  static TReader OpenMemory(std::span<const std::byte> bytes) {
    arkwell_reader* handle = nullptr;
    detail::Check(arkwell_reader_open_memory(bytes.data(), bytes.size(), &handle));
    return TReader(handle);
  }

  TReader(TReader&& other) noexcept : Handle_(std::exchange(other.Handle_, nullptr)) {}
  TReader& operator=(TReader&& other) noexcept {
    if (this != &other) {
      arkwell_reader_close(Handle_);
      Handle_ = std::exchange(other.Handle_, nullptr);
    }
    return *this;
  }
  ~TReader() { arkwell_reader_close(Handle_); }

  // 2 or 3.
  int Generation() const { return detail::Check(arkwell_reader_generation(Handle_)); }

  std::size_t Count() const { return arkwell_reader_count(Handle_); }

  // Member index, in directory order from 0.
  TEntry Entry(std::size_t index) const {
    arkwell_entry entry;
    detail::Check(arkwell_reader_entry(Handle_, index, &entry));
    return {std::string_view(entry.name, entry.name_length),
            entry.original_size,
            entry.stored_size,
            entry.crc32,
            entry.offset,
            entry.flags};
  }

  // The index of the member whose stored name is exactly name; empty when
  // there is none.
  std::optional<std::size_t> Find(std::string_view name) const {
    if (name.find('\0') != std::string_view::npos) return std::nullopt;  // no stored name has one
    std::size_t index = 0;
    const int result = arkwell_reader_find(Handle_, std::string(name).c_str(), &index);
    if (result == ARKWELL_ERROR_NOT_FOUND) return std::nullopt;
    detail::Check(result);
    return index;
  }

  // Member index's original bytes, checked against its length and CRC-32.
  std::vector<std::byte> Read(std::size_t index) {
    std::vector<std::byte> bytes(Entry(index).OriginalSize);
    Read(index, bytes);
    return bytes;
  }

  // Writes member index's original bytes to the start of buffer, which must
  // hold at least OriginalSize bytes.
  void Read(std::size_t index, std::span<std::byte> buffer) {
    detail::Check(arkwell_reader_read(Handle_, index, buffer.data(), buffer.size()));
  }

  // Calls sink(std::span<const std::byte>) with member index's original
  // bytes, piece by piece; the length and CRC-32 are checked after the last
  // piece, so on an exception the pieces given so far must be thrown away.
  // An exception the sink throws stops the stream and comes out of Stream.
  template <typename TSink>
  void Stream(std::size_t index, TSink&& sink) {
    struct TContext {
      TSink& Sink;
      std::exception_ptr Raised;
    } context{sink, nullptr};
    const int result = arkwell_reader_stream(
        Handle_, index,
        [](void* opaque, const void* data, std::size_t size) -> int {
          TContext& inner = *static_cast<TContext*>(opaque);
          try {
            inner.Sink(std::span<const std::byte>(static_cast<const std::byte*>(data), size));
            return 0;
          } catch (...) {
            inner.Raised = std::current_exception();
            return 1;
          }
        },
        &context);
    if (context.Raised) std::rethrow_exception(context.Raised);
    detail::Check(result);
  }

  // Writes member index as a file below target, an existing directory, with
  // ArkwellUnpack's rules; flags: ARKWELL_EXTRACT_OVERWRITE or
  // ARKWELL_EXTRACT_SKIP. Throws ELibraryError with ARKWELL_ERROR_EXISTS when
  // something is at its path.
  void Extract(std::size_t index, const std::string& target, unsigned flags = 0) {
    detail::Check(arkwell_reader_extract(Handle_, index, target.c_str(), flags));
  }

  // Every member, on threads workers (0: every core); every member is tried
  // and the first failure thrown afterwards.
  void ExtractAll(const std::string& target, unsigned flags = 0, unsigned threads = 0) {
    detail::Check(
        arkwell_reader_extract_all(Handle_, target.c_str(), flags, threads, nullptr, nullptr));
  }

  // The same, calling notice(std::string_view name, int result) once per
  // member in directory order, on one thread at a time (not necessarily this
  // one). The first exception notice throws comes out of ExtractAll once
  // every member was tried; the notices after it are not given.
  template <typename TNotice>
  void ExtractAll(const std::string& target, unsigned flags, unsigned threads, TNotice&& notice) {
    struct TContext {
      TNotice& Notice;
      std::exception_ptr Raised;
    } context{notice, nullptr};
    const int result = arkwell_reader_extract_all(
        Handle_, target.c_str(), flags, threads,
        [](void* opaque, const char* name, int code) {
          TContext& inner = *static_cast<TContext*>(opaque);
          if (inner.Raised) return;
          try {
            inner.Notice(std::string_view(name), code);
          } catch (...) {
            inner.Raised = std::current_exception();
          }
        },
        &context);
    if (context.Raised) std::rethrow_exception(context.Raised);
    detail::Check(result);
  }

  // The C handle, still owned by this reader.
  arkwell_reader* Handle() const noexcept { return Handle_; }

 private:
  explicit TReader(arkwell_reader* handle) noexcept : Handle_(handle) {}

  arkwell_reader* Handle_;
};

// An archive being written. Destroyed unfinished, it is abandoned
// (arkwell_writer_abort): the file keeps its placeholder header.
class TWriter {
 public:
  // Creates the archive at path for generation 2 or 3 with options
  // (ARKWELL_COMPRESS, ARKWELL_SCRAMBLE).
  static TWriter Create(const std::string& path, int generation, unsigned options = 0) {
    arkwell_writer* handle = nullptr;
    detail::Check(arkwell_writer_create(path.c_str(), generation, options, &handle));
    return TWriter(handle);
  }

  TWriter(TWriter&& other) noexcept : Handle_(std::exchange(other.Handle_, nullptr)) {}
  TWriter& operator=(TWriter&& other) noexcept {
    if (this != &other) {
      arkwell_writer_abort(Handle_);
      Handle_ = std::exchange(other.Handle_, nullptr);
    }
    return *this;
  }
  ~TWriter() { arkwell_writer_abort(Handle_); }

  // Adds data as the member name (levels joined by '\'). A refused add
  // leaves the writer usable, as in the C API.
  void Add(std::string_view name, std::span<const std::byte> data) {
    detail::Check(arkwell_writer_add(Handle_, CName(name).c_str(), data.data(), data.size()));
  }
  void Add(std::string_view name, std::string_view text) {
    Add(name, std::as_bytes(std::span(text)));
  }

  // Adds the contents of the file at path as the member name.
  void AddFile(std::string_view name, const std::string& path) {
    detail::Check(arkwell_writer_add_file(Handle_, CName(name).c_str(), path.c_str()));
  }

  // Adds exactly size bytes as the member name, produced by
  // source(std::span<std::byte>), which writes bytes to the front of the span
  // and returns how many (0 at the end). An exception source throws ends the
  // add, leaves the writer usable and comes out of AddStream as it was thrown.
  template <typename TSource>
  void AddStream(std::string_view name, std::uint32_t size, TSource&& source) {
    struct TContext {
      TSource& Source;
      std::exception_ptr Raised;
    } context{source, nullptr};
    const int result = arkwell_writer_add_stream(
        Handle_, CName(name).c_str(), size,
        [](void* opaque, void* buffer, std::size_t capacity) -> long long {
          TContext& inner = *static_cast<TContext*>(opaque);
          try {
            return static_cast<long long>(
                inner.Source(std::span<std::byte>(static_cast<std::byte*>(buffer), capacity)));
          } catch (...) {
            inner.Raised = std::current_exception();
            return -1;
          }
        },
        &context);
    if (context.Raised) std::rethrow_exception(context.Raised);
    detail::Check(result);
  }

  // Sets the threads that read, compress and write members (0: every core
  // the process may use); before the first add. The bytes never depend on it.
  void SetThreads(unsigned threads) { detail::Check(arkwell_writer_set_threads(Handle_, threads)); }

  // Adds every file below directory as Arkwell2 and Arkwell3 do.
  void AddTree(const std::string& directory) {
    detail::Check(arkwell_writer_add_tree(Handle_, directory.c_str(), nullptr, nullptr));
  }

  // The same, calling notice(std::string_view name, int result) once per
  // file in walk order, on one thread at a time (not necessarily this one):
  // ARKWELL_OK, or ARKWELL_ERROR_SOURCE for a file left out. The first
  // exception notice throws comes out of AddTree once the walk is over; the
  // notices after it are not given.
  template <typename TNotice>
  void AddTree(const std::string& directory, TNotice&& notice) {
    struct TContext {
      TNotice& Notice;
      std::exception_ptr Raised;
    } context{notice, nullptr};
    const int result = arkwell_writer_add_tree(
        Handle_, directory.c_str(),
        [](void* opaque, const char* name, int code) {
          TContext& inner = *static_cast<TContext*>(opaque);
          if (inner.Raised) return;
          try {
            inner.Notice(std::string_view(name), code);
          } catch (...) {
            inner.Raised = std::current_exception();
          }
        },
        &context);
    if (context.Raised) std::rethrow_exception(context.Raised);
    detail::Check(result);
  }

  // Writes the directory and the final header. The writer is spent
  // afterwards, whatever the outcome.
  void Finish() { detail::Check(arkwell_writer_finish(std::exchange(Handle_, nullptr))); }

  // The C handle, still owned by this writer.
  arkwell_writer* Handle() const noexcept { return Handle_; }

 private:
  explicit TWriter(arkwell_writer* handle) noexcept : Handle_(handle) {}

  // A stored name never holds a byte 0; cut there, it would be another name.
  static std::string CName(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) {
      throw ELibraryError(ARKWELL_ERROR_ARGUMENT, "a member name holds a byte 0");
    }
    return std::string(name);
  }

  arkwell_writer* Handle_;
};

}  // namespace arkwell
