#include "support/ArchiveImage.h"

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

}  // namespace arkwell::test
