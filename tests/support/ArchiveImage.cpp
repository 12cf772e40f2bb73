#include "support/ArchiveImage.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

#include "format/Directory.h"
#include "format/Header.h"
#include "transforms/Compress.h"
#include "transforms/SCRC.h"
#include "transforms/Scramble.h"
#include "transforms/Seeds.h"

namespace arkwell::test {

TArchiveParts MakeArchiveParts(TFormatGeneration generation,
                               const std::vector<TMemberSpec>& members) {
  const TAPKHeader header = PlaceholderHeader(generation);
  const TKeying keying = MakeKeying(generation);
  TArchiveParts parts;
  parts.Generation = generation;
  auto offset = static_cast<std::uint32_t>(HeaderLength(header.Version));
  for (const TMemberSpec& member : members) {
    TAPKEntry entry;
    entry.Name = member.Name;
    entry.Offset = offset;
    TBuffer data(member.Contents.begin(), member.Contents.end());
    entry.OriginalSize = static_cast<std::uint32_t>(data.size());
    TCRC crc;
    crc.Reset();
    crc.Update(data);
    entry.Crc = crc.Final();
    if (member.Compress && CompressBuffer(data, false)) entry.Flags |= kFlagCompressed;
    entry.StoredSize = static_cast<std::uint32_t>(data.size());
    if (member.Scramble) {
      ScrambleBuffer(data, EntrySeed(entry, keying), PreStepOf(header));
      entry.Flags |= kFlagScrambled;
    }
    offset += entry.StoredSize;
    parts.Entries.push_back(entry);
    parts.Stored.push_back(std::move(data));
  }
  return parts;
}

TBuffer JoinArchive(const TArchiveParts& parts) {
  TAPKHeader header = PlaceholderHeader(parts.Generation);
  TBuffer archive(HeaderLength(header.Version));
  for (const TBuffer& stored : parts.Stored)
    archive.insert(archive.end(), stored.begin(), stored.end());
  TBuffer directory = SerializeDirectory(parts.Entries);
  header.DirOffset = static_cast<std::uint32_t>(archive.size());
  header.DirSize = static_cast<std::uint32_t>(directory.size());
  CompressBuffer(directory, true);
  ScrambleBuffer(directory,
                 DirectorySeed(header.DirOffset, header.DirSize, MakeKeying(parts.Generation)),
                 PreStepOf(header));
  archive.insert(archive.end(), directory.begin(), directory.end());
  const TBuffer image = HeaderImage(header);
  std::copy(image.begin(), image.end(), archive.begin());
  return archive;
}

TBuffer BuildArchiveImage(TFormatGeneration generation, const std::vector<TMemberSpec>& members) {
  return JoinArchive(MakeArchiveParts(generation, members));
}

TBuffer ArchiveOfDirectoryPieces(TFormatGeneration generation, const TDirectoryPieces& next) {
  TAPKHeader header = PlaceholderHeader(generation);
  header.DirOffset = static_cast<std::uint32_t>(HeaderLength(header.Version));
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
    dirSize += piece.size();
    stream.next_in = piece.data();
    stream.avail_in = static_cast<uInt>(piece.size());
    int status = Z_OK;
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
  TScrambler(DirectorySeed(header.DirOffset, header.DirSize, MakeKeying(generation)),
             PreStepOf(header))
      .Apply(stored);
  const TBuffer image = HeaderImage(header);
  std::copy(image.begin(), image.end(), archive.begin());
  return archive;
}

TBuffer DirectoryBomb(TFormatGeneration generation, const TBuffer& record, std::uint64_t copies) {
  constexpr std::uint64_t kCopiesAPiece = 4096;
  TBuffer block;
  for (std::uint64_t i = 0; i < std::min(copies, kCopiesAPiece); ++i) {
    block.insert(block.end(), record.begin(), record.end());
  }
  std::uint64_t left = copies;
  return ArchiveOfDirectoryPieces(generation, [&](TBuffer& piece) {
    const std::uint64_t now = std::min(left, kCopiesAPiece);
    piece.assign(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(now * record.size()));
    left -= now;
    return left > 0;
  });
}

}  // namespace arkwell::test
