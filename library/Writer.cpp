// The writer functions of the C API over the format writer, with the rules
// the archivers follow: keep-if-shorter compression, the generation's seeds
// and key, members in the order they are added.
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

using arkwell::library::ECodedError;
using arkwell::library::Guarded;
using arkwell::library::Require;

struct arkwell_writer {
  std::optional<arkwell::platform::TFile> File;
  std::unique_ptr<arkwell::TFileSink> Sink;  // on File
  arkwell::TSerialDeflater Directory;
  std::unique_ptr<arkwell::TArchiveWriter> Archive;  // on Sink and Directory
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

// A name the unpacker would refuse on every host, or one added before, is
// refused before anything is read or written.
void RequireNewName(const arkwell_writer& writer, const char* name) {
  Require(name != nullptr, "null name");
  const TCheckedName checked = CheckStoredName(name);
  if (!checked.Fault.empty()) {
    throw ECodedError(ARKWELL_ERROR_ARGUMENT,
                      "refused member name \"" + std::string(name) + "\": " + checked.Fault);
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
    made->File = platform::TFile::Create(path);
    if (!made->File) {
      throw ECodedError(ARKWELL_ERROR_IO, "cannot create \"" + std::string(path) + "\"");
    }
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
    std::optional<platform::TFile> file = platform::TFile::OpenForRead(path);
    if (!file) {
      throw ECodedError(ARKWELL_ERROR_IO, "cannot open \"" + std::string(path) +
                                              "\": not a regular file that can be read");
    }
    const std::uint64_t size = file->Size();
    RequireMemberSize(size, "file \"" + std::string(path) + "\"");
    TBuffer bytes(static_cast<std::size_t>(size));
    file->Read(bytes);
    file->Close();
    AddMember(*writer, name, std::move(bytes));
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
