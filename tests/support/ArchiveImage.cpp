#include "support/ArchiveImage.h"

#include "format/ArchiveReader.h"
#include "format/ArchiveWriter.h"
#include "format/ByteSink.h"
#include "format/ByteSource.h"
#include "format/Directory.h"
#include "format/StoredMember.h"
#include "transforms/ForcedDeflater.h"

namespace arkwell::test {

namespace {

// Hands the writer a directory chosen beforehand in place of the records its
// members make.
class TGivenDirectory final : public TForcedDeflater {
 public:
  explicit TGivenDirectory(TBuffer serialized) { Deflater_.Append(serialized); }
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
    const auto begin = archive.begin() + entry.Offset;
    parts.Stored.emplace_back(begin, begin + entry.StoredSize);
  }
  return parts;
}

TBuffer JoinArchive(const TArchiveParts& parts) {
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
    writer.Add("stored", member, false);
  }
  writer.Finish();
  return archive;
}

}  // namespace arkwell::test
