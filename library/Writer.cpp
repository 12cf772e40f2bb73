// The writer functions of the C API over the format writer, with the rules
// the archivers follow: keep-if-shorter compression, the generation's seeds
// and key, members in the order they are added.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

#include "arkwell/arkwell.h"
#include "format/ArchiveWriter.h"
#include "format/ByteSink.h"
#include "format/Limits.h"
#include "format/StoredName.h"
#include "library/Boundary.h"
#include "platform/Platform.h"
#include "transforms/ForcedDeflater.h"
#include "transforms/SCRC.h"

using arkwell::library::ECodedError;
using arkwell::library::Guarded;
using arkwell::library::Require;

struct arkwell_writer {
  std::optional<arkwell::platform::TFile> File;
  std::unique_ptr<arkwell::TFileSink> Sink;  // on File
  arkwell::TSerialDeflater Directory;
  std::unique_ptr<arkwell::TArchiveWriter> Archive;  // on Sink and Directory
  std::string Path;  // of the archive, beside which streams are spooled
  bool Compress = false;
  bool Scramble = false;
  std::unordered_set<std::string> Names;  // added so far
  // A write failed part way: the archive cannot go on, only be given up.
  bool Broken = false;
};

namespace {

using namespace arkwell;

void RequireUsable(const arkwell_writer* writer) {
  Require(writer != nullptr, "null writer");
  Require(!writer->Broken, "the writer failed in an earlier write: only abort is left");
}

// A name the unpacker would refuse on some host, or one added before, is
// refused before anything is read or written, so that what the library
// writes extracts everywhere.
void RequireNewName(const arkwell_writer& writer, const char* name) {
  Require(name != nullptr, "null name");
  if (const std::string fault = PortableNameFault(name); !fault.empty()) {
    throw ECodedError(ARKWELL_ERROR_ARGUMENT,
                      "refused member name \"" + std::string(name) + "\": " + fault);
  }
  if (writer.Names.contains(name)) {
    throw ECodedError(ARKWELL_ERROR_ARGUMENT,
                      "member name \"" + std::string(name) + "\" is added twice");
  }
}

void RequireMemberSize(std::uint64_t size, const std::string& what) {
  if (size >= kMemberSizeLimit) {
    throw ERangeError(what + " is " + std::to_string(size) +
                      " bytes: a member must be smaller than 2 GiB");
  }
}

// A source that cannot be opened: the writer goes on.
[[noreturn]] void FailSource(const std::string& text, int systemCode = 0) {
  throw ECodedError(ARKWELL_ERROR_SOURCE, text, systemCode);
}

// The whole file, for a member; a failed read is the source's failure.
TBuffer ReadSourceFile(platform::TFile& file) {
  try {
    const std::uint64_t size = file.Size();
    RequireMemberSize(size, "file \"" + file.Path() + "\"");
    TBuffer bytes(static_cast<std::size_t>(size));
    file.Read(bytes);
    file.Close();
    return bytes;
  } catch (const EInOutError& error) {
    FailSource(error.what(), std::max(error.Code(), 0));
  }
}

// A stream is spooled and copied in pieces of this size.
constexpr std::size_t kStreamPiece = 256 * 1024;

// Fills out from source, in as many calls as it takes; before bytes of the
// member's size came ahead of out.
void Produce(arkwell_source source, void* context, std::span<std::uint8_t> out,
             std::uint64_t before, std::uint32_t size, const std::string& name) {
  std::size_t got = 0;
  while (got < out.size()) {
    const std::size_t asked = out.size() - got;
    const long long made = source(context, out.data() + got, asked);
    const std::string where = "the source of member \"" + name + "\" ";
    const std::string after =
        " after " + std::to_string(before + got) + " of " + std::to_string(size) + " bytes";
    if (made < 0) FailSource(where + "failed" + after);
    if (made == 0) FailSource(where + "ended" + after);
    if (static_cast<unsigned long long>(made) > asked) {
      FailSource(where + "gave " + std::to_string(made) + " bytes when asked for " +
                 std::to_string(asked) + after);
    }
    got += static_cast<std::size_t>(made);
  }
}

// A stream's bytes in an unnamed file beside the archive, read back from
// the start, and their CRC-32.
struct TSpool {
  platform::TFile File;
  std::uint32_t Crc = 0;
};

// Spools the stream before the archive sees a byte of it, so that a source
// that fails leaves the archive as it was.
TSpool Spool(const arkwell_writer& writer, const std::string& name, std::uint32_t size,
             arkwell_source source, void* context) {
  platform::TOpenFailure failure;
  std::optional<platform::TFile> file = platform::TFile::CreateUnnamed(writer.Path, failure);
  if (!file) {
    throw ECodedError(
        ARKWELL_ERROR_IO,
        "cannot make a spool file beside \"" + writer.Path + "\": " + failure.Message(),
        failure.Code);
  }
  TBuffer piece(std::min<std::size_t>(size, kStreamPiece));
  TCRC crc;
  for (std::uint64_t done = 0; done < size;) {
    const std::span<std::uint8_t> part(piece.data(),
                                       std::min<std::uint64_t>(piece.size(), size - done));
    Produce(source, context, part, done, size, name);
    crc.Update(part);
    file->Write(part);
    done += part.size();
  }
  file->SeekToStart();
  return TSpool{std::move(*file), crc.Final()};
}

// Copies the spooled member into the archive in pieces, scrambling them as
// they pass where the writer scrambles.
void AddSpooled(arkwell_writer& writer, const char* name, TSpool& spool, std::uint32_t size) {
  const auto added = writer.Names.emplace(name).first;
  try {
    if (writer.Scramble) {
      writer.Archive->BeginScrambledMember(*added, size, spool.Crc);
    } else {
      writer.Archive->BeginMember(*added, size);
    }
  } catch (...) {
    writer.Names.erase(added);  // raised before anything was written
    throw;
  }
  try {
    TBuffer piece(std::min<std::size_t>(size, kStreamPiece));
    for (std::uint64_t done = 0; done < size;) {
      const std::span<std::uint8_t> part(piece.data(),
                                         std::min<std::uint64_t>(piece.size(), size - done));
      spool.File.ReadPart(part, done, size);
      if (writer.Scramble) {
        writer.Archive->AppendToScrambledMember(part);
      } else {
        writer.Archive->AppendToMember(part);
      }
      done += part.size();
    }
    writer.Archive->EndMember();
  } catch (...) {
    writer.Broken = true;
    throw;
  }
}

// Stores bytes as member name. Everything that can be refused is refused
// before the first byte goes to the archive; a failure after it breaks the
// writer.
void AddMember(arkwell_writer& writer, const char* name, TBuffer bytes) {
  TStoredMember stored = StoreMember(std::move(bytes), writer.Compress);
  const auto added = writer.Names.emplace(name).first;
  try {
    writer.Archive->Add(*added, stored, writer.Scramble);
  } catch (const ERangeError&) {
    writer.Names.erase(added);  // raised before anything was written
    throw;
  } catch (...) {
    writer.Broken = true;
    throw;
  }
}

}  // namespace

int arkwell_writer_create(const char* path, int generation, unsigned options,
                          arkwell_writer** writer) ARKWELL_NOEXCEPT {
  return Guarded([&] {
    Require(path != nullptr, "null path");
    Require(writer != nullptr, "null pointer for the writer");
    Require(generation == 2 || generation == 3, "the generation is neither 2 nor 3");
    Require((options & ~(ARKWELL_COMPRESS | ARKWELL_SCRAMBLE)) == 0, "unknown option bits");
    auto made = std::make_unique<arkwell_writer>();
    made->Compress = (options & ARKWELL_COMPRESS) != 0;
    made->Scramble = (options & ARKWELL_SCRAMBLE) != 0;
    platform::TOpenFailure failure;
    made->File = platform::TFile::Create(path, failure);
    if (!made->File) {
      throw ECodedError(ARKWELL_ERROR_IO,
                        "cannot create \"" + std::string(path) + "\": " + failure.Message(),
                        failure.Code);
    }
    made->Path = path;
    made->Sink = std::make_unique<TFileSink>(*made->File);
    made->Archive = std::make_unique<TArchiveWriter>(
        *made->Sink, WriterRules(static_cast<TFormatGeneration>(generation)), made->Directory);
    *writer = made.release();
  });
}

int arkwell_writer_add(arkwell_writer* writer, const char* name, const void* data,
                       std::size_t size) ARKWELL_NOEXCEPT {
  return Guarded([&] {
    RequireUsable(writer);
    RequireNewName(*writer, name);
    Require(data != nullptr || size == 0, "null data");
    RequireMemberSize(size, "member \"" + std::string(name) + "\"");
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    AddMember(*writer, name, TBuffer(bytes, bytes + size));
  });
}

int arkwell_writer_add_file(arkwell_writer* writer, const char* name,
                            const char* path) ARKWELL_NOEXCEPT {
  return Guarded([&] {
    RequireUsable(writer);
    RequireNewName(*writer, name);
    Require(path != nullptr, "null path");
    platform::TOpenFailure failure;
    std::optional<platform::TFile> file = platform::TFile::OpenForRead(path, failure);
    if (!file) {
      FailSource("cannot open \"" + std::string(path) + "\": " + failure.Message(), failure.Code);
    }
    AddMember(*writer, name, ReadSourceFile(*file));
  });
}

int arkwell_writer_add_stream(arkwell_writer* writer, const char* name, std::uint32_t size,
                              arkwell_source source, void* context) ARKWELL_NOEXCEPT {
  return Guarded([&] {
    RequireUsable(writer);
    RequireNewName(*writer, name);
    Require(source != nullptr, "null source");
    RequireMemberSize(size, "member \"" + std::string(name) + "\"");
    if (writer->Compress || size <= kStreamPiece) {
      TBuffer bytes(size);
      Produce(source, context, bytes, 0, size, name);
      AddMember(*writer, name, std::move(bytes));
      return;
    }
    TSpool spool = Spool(*writer, name, size, source, context);
    AddSpooled(*writer, name, spool, size);
  });
}

int arkwell_writer_finish(arkwell_writer* writer) ARKWELL_NOEXCEPT {
  return Guarded([&] {
    Require(writer != nullptr, "null writer");
    std::unique_ptr<arkwell_writer> owned(writer);
    Require(!owned->Broken, "the writer failed in an earlier write: the archive is unfinished");
    owned->Archive->Finish();
    owned->File->Close();
  });
}

void arkwell_writer_abort(arkwell_writer* writer) ARKWELL_NOEXCEPT {
  delete writer;
}
