/*
 * Makes archives in memory for tests and reads them back. Most go through TArchiveWriter over a
 * TMemorySink, either with a directory built from the members added or with one serialized
 * beforehand and handed over by TGivenDirectory. Taking an archive apart, changing its parts and
 * joining them again thus gives a directory that need not agree with the data.
 * ArchiveOfDirectoryPieces does without the writer and deflates, scrambles and heads the directory
 * itself, so that its serialized form is never held whole.
 */
#include "support/ArchiveImage.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

#include "format/ArchiveReader.h"
#include "format/ArchiveWriter.h"
#include "format/ByteSink.h"
#include "format/ByteSource.h"
#include "format/Directory.h"
#include "format/Header.h"
#include "format/Seeds.h"
#include "format/StoredMember.h"
#include "transforms/ForcedDeflater.h"
#include "transforms/Scramble.h"

namespace arkwell::test {

namespace {

// Hands the writer a directory chosen beforehand in place of the records its
// members make.
class TGivenDirectory final : public TForcedDeflater {
 public:
  explicit TGivenDirectory(TBuffer serialized) { Deflater_.Append(serialized); }
  // Dropping the records keeps Size and Finish on the given bytes alone, however many members the
  // writer adds.
  void Append(std::span<const std::uint8_t>) override {}
  std::size_t Size() const override { return Deflater_.Size(); }
  TBuffer Finish() override { return Deflater_.Finish(); }

 private:
  TSerialDeflater Deflater_;
};

}  // namespace

TBuffer BuildArchiveImage(TFormatGeneration generation, const std::vector<TMemberSpec>& members) {
  TBuffer archive;
  TMemorySink sink(archive);
  TSerialDeflater directory;
  TArchiveWriter writer(sink, WriterRules(generation), directory);
  for (const TMemberSpec& member : members) {
    TStoredMember stored =
        StoreMember(TBuffer(member.Contents.begin(), member.Contents.end()), member.Compress);
    writer.Add(member.Name, stored, member.Scramble);
  }
  writer.Finish();
  return archive;
}

TArchiveParts MakeArchiveParts(TFormatGeneration generation,
                               const std::vector<TMemberSpec>& members) {
  const TBuffer archive = BuildArchiveImage(generation, members);
  TMemorySource source(archive);
  TArchiveParts parts;
  parts.Generation = generation;
  parts.Entries = ReadArchiveDirectory(source).Entries;
  for (const TAPKEntry& entry : parts.Entries) {
    // Offset counts from the start of the archive, header included. The bytes are copied as they
    // lie, still compressed or scrambled.
    const auto begin = archive.begin() + entry.Offset;
    parts.Stored.emplace_back(begin, begin + entry.StoredSize);
  }
  return parts;
}

TBuffer JoinArchive(const TArchiveParts& parts) {
  // Offset and StoredSize are not recomputed: a test that resizes a stored buffer must adjust the
  // entries itself if they are still to match.
  return JoinArchive(parts.Generation, parts.Stored, SerializeDirectory(parts.Entries));
}

TBuffer JoinArchive(TFormatGeneration generation, const std::vector<TBuffer>& stored,
                    TBuffer serializedDirectory) {
  TBuffer archive;
  TMemorySink sink(archive);
  TGivenDirectory directory(std::move(serializedDirectory));
  TArchiveWriter writer(sink, WriterRules(generation), directory);
  for (const TBuffer& bytes : stored) {
    // Laid out as they are: not compressed, not scrambled again.
    TStoredMember member{bytes, static_cast<std::uint32_t>(bytes.size()), 0, false};
    // One name serves for all, since TGivenDirectory discards the record made from it.
    writer.Add("stored", member, false);
  }
  writer.Finish();
  return archive;
}

TBuffer ArchiveOfDirectoryPieces(TFormatGeneration generation, const TDirectoryPieces& next) {
  const TFormatRules rules = WriterRules(generation);
  TAPKHeader header = PlaceholderHeader(rules);
  header.DirOffset = rules.HeaderLength;
  // Room for the header, which is written last because DirSize is known only after the final
  // piece.
  TBuffer archive(header.DirOffset);
  // Level 1: about three times faster than 9 on repeated records (at a third
  // of its ratio), and any zlib stream is a valid stored directory.
  z_stream stream{};
  if (deflateInit(&stream, 1) != Z_OK) throw std::runtime_error("deflateInit failed");
  std::uint64_t dirSize = 0;
  TBuffer piece;
  TBuffer out(256 * 1024);
  for (;;) {
    piece.clear();
    const bool more = next(piece);
    // Counts bytes before deflating, in 64 bits so that a total beyond the 32-bit field is noticed
    // instead of wrapping.
    dirSize += piece.size();
    stream.next_in = piece.data();
    stream.avail_in = static_cast<uInt>(piece.size());
    int status = Z_OK;
    // A full out may mean that more output is pending, so deflate runs again with the same flush
    // mode. An empty piece just leaves room and ends the loop.
    do {  // until deflate leaves room in out: all of the piece is taken
      stream.next_out = out.data();
      stream.avail_out = static_cast<uInt>(out.size());
      status = deflate(&stream, more ? Z_NO_FLUSH : Z_FINISH);
      archive.insert(archive.end(), out.data(), stream.next_out);
    } while (stream.avail_out == 0);
    if (more) continue;
    if (status != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
    break;
  }
  deflateEnd(&stream);
  if (dirSize >= (std::uint64_t{1} << 32)) throw std::runtime_error("DirSize overflows");
  header.DirSize = static_cast<std::uint32_t>(dirSize);
  std::span<std::uint8_t> stored(archive.data() + header.DirOffset,
                                 archive.size() - header.DirOffset);
  // The seed depends on the final DirSize, and the span would dangle if archive grew again, so
  // this follows the last insert.
  TScrambler(DirectorySeed(header.DirOffset, header.DirSize, rules), rules.PreStep).Apply(stored);
  TMemorySink sink(archive);
  sink.SeekToStart();
  WriteHeader(sink, header);
  return archive;
}

TBuffer DirectoryBomb(TFormatGeneration generation, const TBuffer& record, std::uint64_t copies) {
  constexpr std::uint64_t kCopiesAPiece = 4096;
  TBuffer block;
  for (std::uint64_t i = 0; i < std::min(copies, kCopiesAPiece); ++i) {
    block.insert(block.end(), record.begin(), record.end());
  }
  std::uint64_t left = copies;
  // The last piece comes together with false and still counts: 10000 copies go out as 4096, 4096
  // and 1808. Zero copies give one empty piece.
  return ArchiveOfDirectoryPieces(generation, [&](TBuffer& piece) {
    const std::uint64_t now = std::min(left, kCopiesAPiece);
    piece.assign(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(now * record.size()));
    left -= now;
    return left > 0;
  });
}

std::string ReadMember(TByteSource& source, const TArchiveDirectory& directory,
                       const TAPKEntry& entry) {
  std::string contents;
  ReadMemberData(source, directory, entry, [&](std::span<const std::uint8_t> piece) {
    contents.append(reinterpret_cast<const char*>(piece.data()), piece.size());
  });
  return contents;
}

TReadArchive ReadEveryMember(std::span<const std::uint8_t> archive) {
  TMemorySource source(archive);
  TReadArchive read;
  read.Directory = ReadArchiveDirectory(source);
  for (const TAPKEntry& entry : read.Directory.Entries) {
    // With duplicate names the later entry's contents win, while Directory keeps both entries.
    read.Contents[entry.Name] = ReadMember(source, read.Directory, entry);
  }
  return read;
}

}  // namespace arkwell::test
