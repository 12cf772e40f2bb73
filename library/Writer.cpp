// The writer functions of the C API over the format writer and the engine,
// with the rules the archivers follow: keep-if-shorter compression, the
// generation's seeds and key, members in the order they are added. With more
// than one thread the members added one by one go through the archivers'
// member pipeline, and a tree goes through their walk, so that the bytes are
// those of one thread, and of the archivers.
#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_set>

#include "arkwell/arkwell.h"
#include "engine/DeflateOnWorkers.h"
#include "engine/FileNotice.h"
#include "engine/Member.h"
#include "engine/MemberPipeline.h"
#include "engine/MemberWriter.h"
#include "engine/Scheduler.h"
#include "engine/TreeArchive.h"
#include "format/ArchiveWriter.h"
#include "format/ByteSink.h"
#include "format/Limits.h"
#include "format/StoredName.h"
#include "library/Boundary.h"
#include "library/LastError.h"
#include "library/NotADirectory.h"
#include "platform/File.h"
#include "platform/HostNames.h"
#include "platform/Process.h"
#include "transforms/BlockStream.h"
#include "transforms/ForcedDeflater.h"
#include "transforms/SCRC.h"

using arkwell::library::ECodedError;
using arkwell::library::Guarded;
using arkwell::library::Require;

namespace {

// The notices of members added one by one: the caller heard of each already.
class TQuietNotices final : public arkwell::TFileNotices {
 public:
  void Notice(const arkwell::TFileNotice&) override {}
};

}  // namespace

struct arkwell_writer {
  std::optional<arkwell::platform::TFile> File;
  std::unique_ptr<arkwell::TFileSink> Sink;  // on File
  // The writer's threads, with Threads above 1: for the directory and the
  // members alike.
  std::unique_ptr<arkwell::TScheduler> Scheduler;
  std::unique_ptr<arkwell::TForcedDeflater> Directory;  // on Scheduler
  std::unique_ptr<arkwell::TArchiveWriter> Archive;     // on Sink and Directory
  std::string Path;  // of the archive, beside which streams are spooled
  arkwell::TFormatGeneration Generation = arkwell::TFormatGeneration::Three;
  bool Compress = false;
  bool Scramble = false;
  unsigned Threads = 1;
  bool Started = false;                   // an add was called: the threads are set
  std::unordered_set<std::string> Names;  // added so far
  // A write failed part way: the archive cannot go on, only be given up.
  bool Broken = false;
  // With Threads above 1, members added one by one go through a pipeline,
  // made at the first of them and finished before a tree, a spooled stream
  // or the directory. Declared last: it stops before what it writes to goes.
  TQuietNotices Quiet;
  std::unique_ptr<arkwell::TMemberWriter> Members;     // on Archive
  std::unique_ptr<arkwell::TMemberPipeline> Pipeline;  // on Members
};

namespace {

using namespace arkwell;

// The archive writer of writer's generation on a new directory deflater, on
// threads threads, its placeholder header written at the sink's position.
void StartArchive(arkwell_writer& writer, unsigned threads) {
  writer.Archive.reset();
  writer.Directory.reset();
  writer.Scheduler = SchedulerForThreads(threads);
  if (writer.Scheduler) {
    writer.Directory = std::make_unique<TDeflateOnWorkers>(writer.Scheduler.get());
  } else {
    writer.Directory = std::make_unique<TSerialDeflater>();
  }
  writer.Archive = std::make_unique<TArchiveWriter>(*writer.Sink, WriterRules(writer.Generation),
                                                    *writer.Directory);
}

// Runs step on the pipeline, made at the first call. What it raises is the
// failure of a commit, this member's or an earlier one's: the archive then
// cannot go on.
template <typename TStep>
void OnPipeline(arkwell_writer& writer, TStep&& step) {
  try {
    if (!writer.Pipeline) {
      writer.Members = std::make_unique<TMemberWriter>(*writer.Archive, writer.Compress,
                                                       writer.Scramble, writer.Quiet);
      writer.Pipeline =
          MakeMemberPipeline(*writer.Members, writer.Compress, writer.Scheduler.get());
    }
    step(*writer.Pipeline);
  } catch (...) {
    writer.Broken = true;
    throw;
  }
}

// Hands an accepted member to the pipeline; it goes into the archive later.
void HandOver(arkwell_writer& writer, TMember member) {
  writer.Names.emplace(member.StoredName);
  const std::uint64_t size = member.File ? member.OriginalSize : member.Data.size();
  OnPipeline(writer, [&](TMemberPipeline& pipeline) {
    pipeline.Admit(size);
    pipeline.Add(std::move(member));
  });
}

// Commits what the pipeline holds and lets it go, so that the archive
// writer is the caller's alone again.
void Drain(arkwell_writer& writer) {
  if (!writer.Pipeline) return;
  OnPipeline(writer, [](TMemberPipeline& pipeline) { pipeline.Finish(); });
  writer.Pipeline.reset();
  writer.Members.reset();
}

// The calls that add members fix the threads.
void Start(arkwell_writer& writer) {
  writer.Started = true;
}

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
    throw MemberTooLarge(what, size);
  }
}

// A source that cannot be opened: the writer goes on.
[[noreturn]] void FailSource(const std::string& text, int systemCode = 0) {
  throw ECodedError(ARKWELL_ERROR_SOURCE, text, systemCode);
}

// The whole file, for a member; a failed read is the source's failure.
// The size of an open source file, which must fit a member.
std::uint64_t SourceSize(platform::TFile& file) {
  try {
    const std::uint64_t size = file.Size();
    RequireMemberSize(size, "file \"" + file.Path() + "\"");
    return size;
  } catch (const EInOutError& error) {
    FailSource(error.what(), std::max(error.Code(), 0));
  }
}

TBuffer ReadSourceFile(platform::TFile& file) {
  const std::uint64_t size = SourceSize(file);
  try {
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

// Takes name for the next member and begins it through begin(storedName),
// which raises before anything is written or not at all: on a raise the name
// is given back and the writer stays usable.
template <typename TBegin>
void BeginNamedMember(arkwell_writer& writer, const char* name, TBegin&& begin) {
  const auto added = writer.Names.emplace(name).first;
  try {
    begin(*added);
  } catch (...) {
    writer.Names.erase(added);
    throw;
  }
}

// Copies the spooled member into the archive in pieces, scrambling them as
// they pass where the writer scrambles.
void AddSpooled(arkwell_writer& writer, const char* name, TSpool& spool, std::uint32_t size) {
  BeginNamedMember(writer, name, [&](const std::string& storedName) {
    if (writer.Scramble) {
      writer.Archive->BeginScrambledMember(storedName, size, spool.Crc);
    } else {
      writer.Archive->BeginMember(storedName, size);
    }
  });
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

// Tells the caller of add_tree of each file in walk order, and of each
// directory left out with all below it, so that a tree with gaps never
// passes for a whole one; keeps the names of the files added. For what is
// left out, arkwell_last_error gives the reason during the notice, on the
// thread that gives it.
class TTreeNotices final : public TFileNotices {
 public:
  // root: the tree's absolute path, ending in a separator, as the walk has it.
  TTreeNotices(arkwell_writer& writer, std::string root, arkwell_notice notice, void* context)
      : Writer_(writer), Root_(std::move(root)), Notice_(notice), Context_(context) {}

  void Notice(const TFileNotice& notice) override {
    // The walk names no member for a directory: its stored name is its path
    // below the root (empty for the root itself).
    const bool directory = notice.StoredName.empty();
    const std::string name =
        directory ? StoredDirectoryName(notice.DiskPath) : std::string(notice.StoredName);
    int result = ARKWELL_ERROR_SOURCE;
    switch (notice.Outcome) {
      case TFileOutcome::Added:
        // Duplicate names would make readers refuse the whole archive.
        if (!Writer_.Names.emplace(name).second) {
          throw ECodedError(ARKWELL_ERROR_ARGUMENT, "member name \"" + name + "\" is added twice");
        }
        result = ARKWELL_OK;
        break;
      case TFileOutcome::NotOpened:
        library::SetLastError("cannot open \"" + std::string(notice.DiskPath) +
                                  "\": " + notice.OpenFailure->Message(),
                              notice.OpenFailure->Code);
        break;
      case TFileOutcome::NameRefused:
        library::SetLastError("\"" + std::string(notice.DiskPath) +
                              "\" is left out: its name holds a backslash");
        break;
      case TFileOutcome::Failed:
        library::SetLastError("\"" + name + "\" could not be read: the tree ends there");
        break;
      case TFileOutcome::NotListed:
        library::SetLastError("\"" + std::string(notice.DiskPath) +
                              "\" is left out with all below it: it cannot be listed");
        break;
    }
    if (Notice_ != nullptr) Notice_(Context_, name.c_str(), result);
  }

 private:
  std::string StoredDirectoryName(std::string_view diskPath) const {
    if (diskPath.size() < Root_.size()) return {};  // the root, without its separator
    std::string name(diskPath.substr(Root_.size()));
    std::replace(name.begin(), name.end(), platform::PathSeparator(), kStoredNameSeparator);
    return name;
  }

  arkwell_writer& Writer_;
  const std::string Root_;
  arkwell_notice Notice_;
  void* Context_;
};

// Members are held whole up to the archivers' in-flight budget; one beyond
// it is read twice instead.
constexpr std::uint64_t kHeldWhole = std::uint64_t{512} << 20;

// Hands the size bytes of file, from its position on, to take in pieces.
template <typename TTake>
void ReadThrough(platform::TFile& file, std::uint32_t size, TBuffer& piece, TTake&& take) {
  for (std::uint64_t done = 0; done < size;) {
    const std::span<std::uint8_t> part(piece.data(),
                                       std::min<std::uint64_t>(piece.size(), size - done));
    file.ReadPart(part, done, size);
    take(part);
    done += part.size();
  }
}

// Writes a compressed member of file that is too large to hold from a second
// read of it, knowing from the first its CRC-32 (part of the seed) and the
// length of its zlib stream (whether it is kept): the stream again, or the
// bytes as they are, scrambled as they pass.
void WriteSecondRead(arkwell_writer& writer, platform::TFile& file, std::uint32_t size,
                     std::uint32_t crc, std::uint64_t streamLength) {
  TBuffer piece(kStreamPiece);
  TCRC again;
  file.SeekToStart();
  if (streamLength < size) {
    TBuffer out;
    TBlockStream stream(size, [&](std::span<const std::uint8_t> bytes) {
      out.assign(bytes.begin(), bytes.end());
      writer.Archive->AppendToPreparedMember(out);
    });
    ReadThrough(file, size, piece, [&](std::span<std::uint8_t> part) {
      again.Update(part);
      stream.Feed(part);
    });
    stream.End();
    if (again.Final() != crc) {
      throw std::runtime_error("\"" + file.Path() + "\" changed while it was read");
    }
  } else if (writer.Scramble) {
    ReadThrough(file, size, piece, [&](std::span<std::uint8_t> part) {
      writer.Archive->AppendToScrambledMember(part);
    });
  } else {
    ReadThrough(file, size, piece,
                [&](std::span<std::uint8_t> part) { writer.Archive->AppendToMember(part); });
  }
  writer.Archive->EndMember();
}

// Adds the size bytes of file (at its start) in two reads, so that memory
// does not grow with size: the first takes the CRC-32 and, when the writer
// compresses, the length of the zlib stream; a failure there is the
// source's, and the writer goes on.
void AddInTwoReads(arkwell_writer& writer, const char* name, platform::TFile& file,
                   std::uint32_t size) {
  TBuffer piece(kStreamPiece);
  TCRC crc;
  TBlockStream measure(size, [](std::span<const std::uint8_t>) {});
  try {
    ReadThrough(file, size, piece, [&](std::span<std::uint8_t> part) {
      crc.Update(part);
      if (writer.Compress) measure.Feed(part);
    });
  } catch (const EInOutError& error) {
    FailSource(error.what(), std::max(error.Code(), 0));
  }
  std::uint64_t streamLength = size;  // as long as the bytes: they are kept as they are
  if (writer.Compress) {
    measure.End();
    streamLength = measure.Length();
  }
  const std::uint32_t sum = crc.Final();
  BeginNamedMember(writer, name, [&](const std::string& storedName) {
    if (streamLength < size) {
      writer.Archive->BeginPreparedMember(
          storedName, size, static_cast<std::uint32_t>(streamLength), sum, writer.Scramble);
    } else if (writer.Scramble) {
      writer.Archive->BeginScrambledMember(storedName, size, sum);
    } else {
      writer.Archive->BeginMember(storedName, size);
    }
  });
  try {
    WriteSecondRead(writer, file, size, sum, streamLength);
  } catch (...) {
    writer.Broken = true;
    throw;
  }
}

// Stores bytes as member name. Everything that can be refused is refused
// before the first byte goes to the archive; a failure after it breaks the
// writer.
void AddMember(arkwell_writer& writer, const char* name, TBuffer bytes) {
  if (writer.Threads > 1) {
    TMember member;
    member.StoredName = name;
    member.OriginalSize = static_cast<std::uint32_t>(bytes.size());
    member.Data = std::move(bytes);
    HandOver(writer, std::move(member));
    return;
  }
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
    made->Generation = static_cast<TFormatGeneration>(generation);
    made->Sink = std::make_unique<TFileSink>(*made->File);
    StartArchive(*made, 1);
    *writer = made.release();
  });
}

int arkwell_writer_add(arkwell_writer* writer, const char* name, const void* data,
                       std::size_t size) ARKWELL_NOEXCEPT {
  return Guarded([&] {
    RequireUsable(writer);
    Start(*writer);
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
    Start(*writer);
    RequireNewName(*writer, name);
    Require(path != nullptr, "null path");
    platform::TOpenFailure failure;
    std::optional<platform::TFile> file = platform::TFile::OpenForRead(path, failure);
    if (!file) {
      FailSource("cannot open \"" + std::string(path) + "\": " + failure.Message(), failure.Code);
    }
    if (SourceSize(*file) > kHeldWhole) {
      Drain(*writer);
      AddInTwoReads(*writer, name, *file, static_cast<std::uint32_t>(SourceSize(*file)));
      return;
    }
    if (writer->Threads > 1) {
      // Accepted once open; it is read on the pipeline's threads.
      TMember member;
      member.StoredName = name;
      const std::uint64_t size = SourceSize(*file);
      member.OriginalSize = static_cast<std::uint32_t>(size);
      member.File = std::move(file);
      HandOver(*writer, std::move(member));
      return;
    }
    AddMember(*writer, name, ReadSourceFile(*file));
  });
}

int arkwell_writer_add_stream(arkwell_writer* writer, const char* name, std::uint32_t size,
                              arkwell_source source, void* context) ARKWELL_NOEXCEPT {
  return Guarded([&] {
    RequireUsable(writer);
    Start(*writer);
    RequireNewName(*writer, name);
    Require(source != nullptr, "null source");
    RequireMemberSize(size, "member \"" + std::string(name) + "\"");
    if (writer->Compress && size > kHeldWhole) {
      TSpool spool = Spool(*writer, name, size, source, context);
      Drain(*writer);
      AddInTwoReads(*writer, name, spool.File, size);
      return;
    }
    if (writer->Compress || size <= kStreamPiece) {
      TBuffer bytes(size);
      Produce(source, context, bytes, 0, size, name);
      AddMember(*writer, name, std::move(bytes));
      return;
    }
    TSpool spool = Spool(*writer, name, size, source, context);
    // Copied on this thread in pieces, in the order of the adds.
    Drain(*writer);
    AddSpooled(*writer, name, spool, size);
  });
}

int arkwell_writer_set_threads(arkwell_writer* writer, unsigned threads) ARKWELL_NOEXCEPT {
  return Guarded([&] {
    RequireUsable(writer);
    Require(!writer->Started, "the threads are set before the first add");
    const unsigned count = threads == 0 ? platform::OnlineCores() : threads;
    // Nothing is added yet: the directory starts again on its threads, over
    // the same placeholder header.
    try {
      writer->Sink->SeekToStart();
      StartArchive(*writer, count);
    } catch (...) {
      writer->Broken = true;
      throw;
    }
    writer->Threads = count;
  });
}

int arkwell_writer_add_tree(arkwell_writer* writer, const char* directory, arkwell_notice notice,
                            void* context) ARKWELL_NOEXCEPT {
  return Guarded([&] {
    RequireUsable(writer);
    Start(*writer);
    Require(directory != nullptr, "null directory");
    if (!platform::IsExistingDirectory(directory)) {
      library::FailNotADirectory(ARKWELL_ERROR_SOURCE, "cannot add the tree at", directory);
    }
    Drain(*writer);
    TTreeNotices notices(*writer, platform::AbsoluteDirectoryPath(directory), notice, context);
    try {
      AddTree(*writer->Archive, directory, {writer->File->Id()},
              TTreeOptions{writer->Compress, writer->Scramble}, writer->Scheduler.get(), notices);
    } catch (...) {
      writer->Broken = true;
      throw;
    }
  });
}

int arkwell_writer_finish(arkwell_writer* writer) ARKWELL_NOEXCEPT {
  return Guarded([&] {
    Require(writer != nullptr, "null writer");
    std::unique_ptr<arkwell_writer> owned(writer);
    Require(!owned->Broken, "the writer failed in an earlier write: the archive is unfinished");
    Drain(*owned);
    owned->Archive->Finish();
    owned->File->Close();
  });
}

void arkwell_writer_abort(arkwell_writer* writer) ARKWELL_NOEXCEPT {
  delete writer;
}
