// The reader functions of the C API over the format reader.
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arkwell/arkwell.h"
#include "format/ArchiveReader.h"
#include "format/ByteSource.h"
#include "library/Boundary.h"
#include "library/LastError.h"
#include "library/ReaderHandle.h"
#include "platform/File.h"

using arkwell::library::ECodedError;
using arkwell::library::EntryAt;
using arkwell::library::Guarded;
using arkwell::library::Require;

namespace {

using namespace arkwell;

// Reads and checks the directory, then indexes the names.
void Index(arkwell_reader& reader) {
  reader.Directory = ReadArchiveDirectory(*reader.Source);
  const TAPKEntries& entries = reader.Directory.Entries;
  reader.ByName.resize(entries.size());
  // Indices are sorted instead of the entries, because callers address members by their position
  // in Entries. Names c, a, b give ByName 1, 2, 0.
  for (std::size_t i = 0; i < entries.size(); ++i) reader.ByName[i] = i;
  std::sort(reader.ByName.begin(), reader.ByName.end(),
            [&](std::size_t a, std::size_t b) { return entries[a].Name < entries[b].Name; });
}

// Raises, so it belongs inside Guarded; functions without a result code use NoteNullReader.
void RequireReader(const arkwell_reader* reader) {
  Require(reader != nullptr, "null reader");
}

// For the functions whose result is not a code: the message of a null reader.
bool NoteNullReader(const arkwell_reader* reader) {
  if (reader != nullptr) return false;
  // SetLastError does not throw, so the callers need no Guarded around this.
  library::SetLastError("null reader");
  return true;
}

}  // namespace

namespace arkwell::library {

// The reference points into the reader's Directory and is valid only while the reader is open.
const TAPKEntry& EntryAt(const arkwell_reader* reader, std::size_t index) {
  RequireReader(reader);
  const TAPKEntries& entries = reader->Directory.Entries;
  // With 3 members, index 2 is the last accepted; with none, even 0 is refused.
  if (index >= entries.size()) {
    throw ECodedError(ARKWELL_ERROR_ARGUMENT, "index " + std::to_string(index) +
                                                  " is past the end: the archive has " +
                                                  std::to_string(entries.size()) + " members");
  }
  return entries[index];
}

}  // namespace arkwell::library

int arkwell_reader_open(const char* path, arkwell_reader** reader) ARKWELL_NOEXCEPT {
  return Guarded([&] {
    Require(path != nullptr, "null path");
    Require(reader != nullptr, "null pointer for the reader");
    // Owned here until the directory is read: if anything below raises, the half-made reader is
    // freed and *reader stays unchanged.
    auto made = std::make_unique<arkwell_reader>();
    platform::TOpenFailure failure;
    made->File = platform::TFile::OpenForRead(path, failure);
    if (!made->File) {
      throw ECodedError(ARKWELL_ERROR_IO,
                        "cannot open \"" + std::string(path) + "\": " + failure.Message(),
                        failure.Code);
    }
    // Built on the File inside the handle, not on a local one: the handle stays at its heap
    // address when released, so the source's file does not move.
    made->Source = std::make_unique<TFileSource>(*made->File);
    Index(*made);
    *reader = made.release();
  });
}

int arkwell_reader_open_memory(const void* data, std::size_t size,
                               arkwell_reader** reader) ARKWELL_NOEXCEPT {
  return Guarded([&] {
    // Null data with size 0 passes as an empty span; whether that is an archive is left to Index.
    Require(data != nullptr || size == 0, "null data");
    Require(reader != nullptr, "null pointer for the reader");
    auto made = std::make_unique<arkwell_reader>();
    made->Source =
        std::make_unique<TMemorySource>(std::span(static_cast<const std::uint8_t*>(data), size));
    Index(*made);
    *reader = made.release();
  });
}

int arkwell_reader_generation(const arkwell_reader* reader) ARKWELL_NOEXCEPT {
  if (NoteNullReader(reader)) return ARKWELL_ERROR_ARGUMENT;
  return reader->Directory.Header.Version;
}

std::size_t arkwell_reader_count(const arkwell_reader* reader) ARKWELL_NOEXCEPT {
  // 0 also stands for an archive without members; a null reader differs in setting the last error.
  if (NoteNullReader(reader)) return 0;
  return reader->Directory.Entries.size();
}

int arkwell_reader_entry(const arkwell_reader* reader, std::size_t index,
                         arkwell_entry* entry) ARKWELL_NOEXCEPT {
  return Guarded([&] {
    const TAPKEntry& found = EntryAt(reader, index);
    Require(entry != nullptr, "null entry");
    // Points at the reader's own string, not a copy, so the caller must not use it after
    // arkwell_reader_close.
    entry->name = found.Name.c_str();
    entry->name_length = found.Name.size();
    entry->original_size = found.OriginalSize;
    entry->stored_size = found.StoredSize;
    entry->crc32 = found.Crc;
    entry->offset = found.Offset;
    entry->flags = found.Flags;
  });
}

int arkwell_reader_find(const arkwell_reader* reader, const char* name,
                        std::size_t* index) ARKWELL_NOEXCEPT {
  return Guarded([&] {
    RequireReader(reader);
    Require(name != nullptr, "null name");
    Require(index != nullptr, "null index");
    const std::string_view wanted(name);
    const TAPKEntries& entries = reader->Directory.Entries;
    // Binary search, which needs the same ordering Index sorted by. With names c, a, b and ByName
    // 1, 2, 0, looking for b stops at the second place and gives member index 2.
    auto at =
        std::lower_bound(reader->ByName.begin(), reader->ByName.end(), wanted,
                         [&](std::size_t i, std::string_view n) { return entries[i].Name < n; });
    // lower_bound gives the first name not less than the wanted one, which may be another name (bb
    // stops at c) or the end, which must be ruled out before it is dereferenced.
    if (at == reader->ByName.end() || entries[*at].Name != wanted) {
      throw ECodedError(ARKWELL_ERROR_NOT_FOUND,
                        "no member is named \"" + std::string(wanted) + "\"");
    }
    *index = *at;
  });
}

int arkwell_reader_read(arkwell_reader* reader, std::size_t index, void* buffer,
                        std::size_t capacity) ARKWELL_NOEXCEPT {
  return Guarded([&] {
    const TAPKEntry& entry = EntryAt(reader, index);
    Require(buffer != nullptr || capacity == 0, "null buffer");
    // Checked before any byte is read, since the copying below does not compare with capacity
    // again.
    if (capacity < entry.OriginalSize) {
      throw ECodedError(ARKWELL_ERROR_ARGUMENT,
                        "a buffer of " + std::to_string(capacity) + " bytes is too small for \"" +
                            entry.Name + "\", which has " + std::to_string(entry.OriginalSize));
    }
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t written = 0;
    try {
      ReadMemberData(*reader->Source, reader->Directory, entry,
                     [&](std::span<const std::uint8_t> piece) {
                       // Pieces are laid end to end: one of 4 bytes and one of 3 go to offsets 0
                       // and 4, leaving written at 7.
                       std::memcpy(out + written, piece.data(), piece.size());
                       written += piece.size();
                     });
    } catch (...) {
      // A failure can come after some pieces were copied, so those bytes are zeroed and the caller
      // is not left with part of a member. The rethrow lets Guarded turn the original failure into
      // the result code.
      if (written > 0) std::memset(out, 0, written);
      throw;
    }
  });
}

int arkwell_reader_stream(arkwell_reader* reader, std::size_t index, arkwell_sink sink,
                          void* context) ARKWELL_NOEXCEPT {
  return Guarded([&] {
    const TAPKEntry& entry = EntryAt(reader, index);
    Require(sink != nullptr, "null sink");
    ReadMemberData(*reader->Source, reader->Directory, entry,
                   [&](std::span<const std::uint8_t> piece) {
                     // The callback returns nothing, so raising is how a nonzero answer ends the
                     // read. Pieces the sink already took cannot be withdrawn, unlike in
                     // arkwell_reader_read: the caller should count the member as whole only on
                     // ARKWELL_OK.
                     if (sink(context, piece.data(), piece.size()) != 0) {
                       throw ECodedError(ARKWELL_ERROR_STOPPED,
                                         "the sink stopped the stream of \"" + entry.Name + "\"");
                     }
                   });
  });
}

void arkwell_reader_close(arkwell_reader* reader) ARKWELL_NOEXCEPT {
  // Members are destroyed in reverse order of declaration, so Source goes before the File it
  // reads. Open arkwell_member handles must be closed first, as they refer into this reader.
  delete reader;
}
