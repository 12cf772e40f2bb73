// The C++ API of libarkwell (C++20): RAII readers and writers over the C
// API of arkwell.h, header-only, so that the C API stays the whole ABI.
//
// Every failure throws arkwell::ELibraryError, which carries the C API's
// result code (ARKWELL_ERROR_...), its message and the system's code; memory
// running out in the wrapper itself is ELibraryError(ARKWELL_ERROR_MEMORY)
// too, and no other exception leaves it but one that a caller's own sink or
// source throws. The one expected miss, a name that is not in the archive,
// is an empty optional instead. Handles are move-only; a moved-from handle
// may only be assigned to or destroyed. The threading rules of the C API
// hold: several threads may read one TReader at once (everything but
// assignment and destruction), each TMemberReader and TMemberStream is used
// by one thread at a time, and so is a TWriter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <istream>
#include <iterator>
#include <limits>
#include <new>
#include <optional>
#include <ranges>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "arkwell/arkwell.h"

namespace arkwell {

// A failed call of the C API: Code() is its result, what() its message,
// SystemCode() the system's code behind it (arkwell_last_system_error), 0
// when there is none.
class ELibraryError : public std::runtime_error {
 public:
  ELibraryError(int code, const std::string& message, int systemCode = 0)
      : std::runtime_error(message), Code_(code), SystemCode_(systemCode) {}
  int Code() const noexcept { return Code_; }
  int SystemCode() const noexcept { return SystemCode_; }

 private:
  int Code_;
  int SystemCode_;
};

namespace detail {

// Returns a successful result; throws ELibraryError for a failed one.
inline int Check(int result) {
  if (result < 0) throw ELibraryError(result, arkwell_last_error(), arkwell_last_system_error());
  return result;
}

// Runs body; memory running out in the wrapper's own allocations comes out
// as the library's own failures do.
template <typename TBody>
decltype(auto) Guard(TBody&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    throw ELibraryError(ARKWELL_ERROR_MEMORY, "out of memory");
  } catch (const std::length_error&) {
    throw ELibraryError(ARKWELL_ERROR_MEMORY, "out of memory");
  }
}

// Hands the library's notices (an arkwell_notice with this as its context)
// to notice(std::string_view name, int result); keeps the first exception it
// throws, gives no notice after it, and raises it from RaiseAndCheck.
template <typename TNotice>
struct TNoticeRelay {
  TNotice& Notice;
  std::exception_ptr Raised = nullptr;

  static void Relay(void* opaque, const char* name, int code) noexcept {
    TNoticeRelay& relay = *static_cast<TNoticeRelay*>(opaque);
    if (relay.Raised) return;
    try {
      relay.Notice(std::string_view(name), code);
    } catch (...) {
      relay.Raised = std::current_exception();
    }
  }

  // The notice's exception first, then the call's own result.
  void RaiseAndCheck(int result) const {
    if (Raised) std::rethrow_exception(Raised);
    Check(result);
  }
};

}  // namespace detail

// The library's version, "major.minor.patch".
inline std::string_view Version() noexcept {
  return arkwell_version();
}

// Returns when name is a stored name that the writer takes and ArkwellUnpack
// extracts on every host; throws ELibraryError (ARKWELL_ERROR_ARGUMENT, with
// the reason) otherwise.
inline void CheckName(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) {
    throw ELibraryError(ARKWELL_ERROR_ARGUMENT, "a member name holds a byte 0");
  }
  detail::Check(arkwell_name_check(detail::Guard([&] { return std::string(name); }).c_str()));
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

class TEntries;
class TMemberReader;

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
    const std::string wanted = detail::Guard([&] { return std::string(name); });
    const int result = arkwell_reader_find(Handle_, wanted.c_str(), &index);
    if (result == ARKWELL_ERROR_NOT_FOUND) return std::nullopt;
    detail::Check(result);
    return index;
  }

  // Member index's original bytes, checked against its length and CRC-32.
  // Memory grows with the bytes as they come, never with what the record
  // claims.
  std::vector<std::byte> Read(std::size_t index) const {
    return Collect<std::vector<std::byte>>(index);
  }

  // The same bytes as text, without a cast.
  std::string ReadText(std::size_t index) const { return Collect<std::string>(index); }

  // Writes member index's original bytes to the start of buffer, which must
  // hold at least OriginalSize bytes.
  void Read(std::size_t index, std::span<std::byte> buffer) const {
    detail::Check(arkwell_reader_read(Handle_, index, buffer.data(), buffer.size()));
  }

  // Calls sink(std::span<const std::byte>) with member index's original
  // bytes, piece by piece; the length and CRC-32 are checked after the last
  // piece, so on an exception the pieces given so far must be thrown away.
  // An exception the sink throws stops the stream and comes out of Stream.
  template <typename TSink>
  void Stream(std::size_t index, TSink&& sink) const {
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

  // The entries in directory order, as a range:
  //   for (const auto& entry : reader.Entries()) ...
  // Each step fills a TEntry (its Name a view into the reader).
  TEntries Entries() const;

  // A reader of member index's bytes at the caller's pace and from any
  // position (arkwell_member_open); it must not outlive this reader.
  TMemberReader OpenMember(std::size_t index) const;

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
    detail::TNoticeRelay<TNotice> relay{notice};
    relay.RaiseAndCheck(arkwell_reader_extract_all(Handle_, target.c_str(), flags, threads,
                                                   &decltype(relay)::Relay, &relay));
  }

  // The C handle, still owned by this reader.
  arkwell_reader* Handle() const noexcept { return Handle_; }

 private:
  explicit TReader(arkwell_reader* handle) noexcept : Handle_(handle) {}

  // Member index's bytes appended to a TBytes (a vector of bytes, a string)
  // as they are streamed.
  template <typename TBytes>
  TBytes Collect(std::size_t index) const {
    using TUnit = typename TBytes::value_type;
    return detail::Guard([&] {
      TBytes bytes;
      Stream(index, [&](std::span<const std::byte> piece) {
        const auto* data = reinterpret_cast<const TUnit*>(piece.data());
        bytes.insert(bytes.end(), data, data + piece.size());
      });
      return bytes;
    });
  }

  arkwell_reader* Handle_;
};

// The entries of a reader as a forward range; valid while the reader is.
class TEntries {
 public:
  class iterator {
   public:
    using iterator_concept = std::forward_iterator_tag;
    using iterator_category = std::input_iterator_tag;
    using value_type = TEntry;
    using reference = TEntry;
    using difference_type = std::ptrdiff_t;

    iterator() = default;
    TEntry operator*() const { return Reader_->Entry(Index_); }
    iterator& operator++() {
      ++Index_;
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      ++Index_;
      return before;
    }
    bool operator==(const iterator& other) const = default;

   private:
    friend class TEntries;
    iterator(const TReader* reader, std::size_t index) : Reader_(reader), Index_(index) {}
    const TReader* Reader_ = nullptr;
    std::size_t Index_ = 0;
  };

  explicit TEntries(const TReader& reader) : Reader_(&reader), Count_(reader.Count()) {}
  iterator begin() const { return iterator(Reader_, 0); }
  iterator end() const { return iterator(Reader_, Count_); }
  std::size_t size() const noexcept { return Count_; }

 private:
  const TReader* Reader_;
  std::size_t Count_;
};

inline TEntries TReader::Entries() const {
  return TEntries(*this);
}

// One member's bytes read at the caller's pace (arkwell_member_*). A pass
// that reads on from position 0 checks the length and the CRC-32: the Read
// that finds the end throws ELibraryError (ARKWELL_ERROR_FORMAT) when they
// fail. After a Seek elsewhere the bytes are not checked.
class TMemberReader {
 public:
  TMemberReader(TMemberReader&& other) noexcept
      : Handle_(std::exchange(other.Handle_, nullptr)),
        Size_(other.Size_),
        Position_(other.Position_) {}
  TMemberReader& operator=(TMemberReader&& other) noexcept {
    if (this != &other) {
      arkwell_member_close(Handle_);
      Handle_ = std::exchange(other.Handle_, nullptr);
      Size_ = other.Size_;
      Position_ = other.Position_;
    }
    return *this;
  }
  ~TMemberReader() { arkwell_member_close(Handle_); }

  // Fills buffer with the next bytes, as many as it holds or are left, and
  // returns their number: 0 at the end.
  std::size_t Read(std::span<std::byte> buffer) { return ReadInto(buffer.data(), buffer.size()); }
  std::size_t Read(std::span<char> buffer) { return ReadInto(buffer.data(), buffer.size()); }

  // Moves to position, 0 <= position <= Size(); the next Read goes there.
  void Seek(std::uint64_t position) {
    detail::Check(arkwell_member_seek(Handle_, position));
    Position_ = position;
  }

  std::uint64_t Position() const noexcept { return Position_; }
  // The member's OriginalSize.
  std::uint64_t Size() const noexcept { return Size_; }

  // The C handle, still owned by this reader.
  arkwell_member* Handle() const noexcept { return Handle_; }

 private:
  friend class TReader;
  TMemberReader(arkwell_member* handle, std::uint64_t size) noexcept
      : Handle_(handle), Size_(size) {}

  std::size_t ReadInto(void* buffer, std::size_t capacity) {
    std::size_t done = 0;
    detail::Check(arkwell_member_read(Handle_, buffer, capacity, &done));
    Position_ += done;
    return done;
  }

  arkwell_member* Handle_;
  std::uint64_t Size_;
  std::uint64_t Position_ = 0;
};

inline TMemberReader TReader::OpenMember(std::size_t index) const {
  const std::uint64_t size = Entry(index).OriginalSize;
  arkwell_member* handle = nullptr;
  detail::Check(arkwell_member_open(Handle_, index, &handle));
  return TMemberReader(handle, size);
}

// A member as a std::istream, through 64 KiB of buffer, seekable
// (seekg/tellg, a tellg never moves). badbit is in exceptions(): a failed
// read (the end of a checked pass whose CRC-32 fails, damaged data, a file
// that cannot be read) throws the ELibraryError out of the stream's
// operation. Reading to the end from the start checks the member, as
// TMemberReader does; a seekg elsewhere leaves the bytes unchecked.
class TMemberStream : public std::istream {
 public:
  explicit TMemberStream(TMemberReader member) : std::istream(nullptr), Buffer_(std::move(member)) {
    rdbuf(&Buffer_);
    exceptions(std::ios::badbit);
  }
  TMemberStream(const TMemberStream&) = delete;
  TMemberStream& operator=(const TMemberStream&) = delete;

 private:
  class TBuffer : public std::streambuf {
   public:
    explicit TBuffer(TMemberReader member)
        : Member_(std::move(member)),
          Bytes_(detail::Guard([] { return std::vector<char>(kSize); })) {}

   protected:
    int_type underflow() override {
      const std::size_t got = Member_.Read(std::span<char>(Bytes_));
      if (got == 0) return traits_type::eof();
      setg(Bytes_.data(), Bytes_.data(), Bytes_.data() + got);
      return traits_type::to_int_type(*gptr());
    }

    pos_type seekoff(off_type offset, std::ios_base::seekdir direction,
                     std::ios_base::openmode which) override {
      const auto failed = pos_type(off_type(-1));
      if ((which & std::ios_base::in) == 0) return failed;
      const auto here = static_cast<off_type>(Member_.Position()) - (egptr() - gptr());
      const off_type base = direction == std::ios_base::beg ? 0
                            : direction == std::ios_base::cur
                                ? here
                                : static_cast<off_type>(Member_.Size());
      if ((offset > 0 && base > std::numeric_limits<off_type>::max() - offset)) return failed;
      const off_type target = base + offset;
      if (target < 0 || static_cast<std::uint64_t>(target) > Member_.Size()) return failed;
      if (target != here) {
        Member_.Seek(static_cast<std::uint64_t>(target));
        setg(Bytes_.data(), Bytes_.data(), Bytes_.data());
      }
      return pos_type(target);
    }

    pos_type seekpos(pos_type position, std::ios_base::openmode which) override {
      return seekoff(off_type(position), std::ios_base::beg, which);
    }

   private:
    static constexpr std::size_t kSize = 64 * 1024;
    TMemberReader Member_;
    std::vector<char> Bytes_;
  };

  TBuffer Buffer_;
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
  // ARKWELL_OK, or ARKWELL_ERROR_SOURCE for a file left out (and for a
  // directory left out with all below it, under its path). The first
  // exception notice throws comes out of AddTree once the walk is over; the
  // notices after it are not given.
  template <typename TNotice>
  void AddTree(const std::string& directory, TNotice&& notice) {
    detail::TNoticeRelay<TNotice> relay{notice};
    relay.RaiseAndCheck(
        arkwell_writer_add_tree(Handle_, directory.c_str(), &decltype(relay)::Relay, &relay));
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
    return detail::Guard([&] { return std::string(name); });
  }

  arkwell_writer* Handle_;
};

}  // namespace arkwell

// The iterators of TEntries point into the reader, not into the range: an
// algorithm's result stays valid after the range itself is gone.
template <>
inline constexpr bool std::ranges::enable_borrowed_range<arkwell::TEntries> = true;
