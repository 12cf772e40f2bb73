#include "format/ArchiveReader.h"

#include <algorithm>
#include <array>

#include "format/Directory.h"
#include "format/Header.h"
#include "format/Limits.h"
#include "format/NameIndex.h"
#include "format/Seeds.h"
#include "transforms/Compress.h"
#include "transforms/SCRC.h"
#include "transforms/Scramble.h"

namespace arkwell {

namespace {

constexpr std::size_t kChunk = 64 * 1024;

// Deflate cannot expand better than 1032:1 (a 258-byte match in two bits of
// a dynamic block; the stream's header, trailer and block headers only cost
// more): a DirSize or OriginalSize claimed beyond that for the stored length
// is refused before anything is inflated.
constexpr std::uint64_t kMaxInflateRatio = 1032;

constexpr const char* kNotWholeRecords = "the directory is not a sequence of whole records";

// What a directory that cannot be read back says first: an archive cut short
// and a damaged one look alike.
constexpr const char* kCutShort = "the archive is cut short or damaged: ";

[[noreturn]] void Refuse(const std::string& what) {
  throw EFormatError(what);
}

TAPKHeader ReadHeader(TByteSource& source) {
  std::array<std::uint8_t, kMaxHeaderLength> bytes{};
  const std::uint64_t available = std::min<std::uint64_t>(source.Size(), bytes.size());
  source.ReadAt(0, std::span(bytes.data(), static_cast<std::size_t>(available)));
  std::optional<TAPKHeader> header =
      ParseHeader(std::span(bytes.data(), static_cast<std::size_t>(available)));
  if (!header) {
    // The magic and a known version, but fewer bytes than that header has.
    const TAPKHeader magic{};
    const bool cut = available >= 4 &&
                     std::equal(magic.Magic.begin(), magic.Magic.end(), bytes.begin()) &&
                     HeaderLength(bytes[3]) > available;
    if (cut) Refuse(std::string(kCutShort) + "it ends inside its header");
    Refuse("not an APK archive: bad magic, version or length");
  }
  return *header;
}

// Streams source bytes [begin, begin + length) through fixed buffers, each
// piece unscrambled with scrambler when there is one.
void StreamStored(TByteSource& source, std::uint64_t begin, std::uint64_t length,
                  TScrambler* scrambler, const TDataSink& sink) {
  std::array<std::uint8_t, kChunk> chunk;
  while (length > 0) {
    std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(length, chunk.size()));
    std::span<std::uint8_t> data(chunk.data(), piece);
    source.ReadAt(begin, data);
    if (scrambler != nullptr) scrambler->Apply(data);
    sink(data);
    begin += piece;
    length -= piece;
  }
}

// Checks each record as it comes out of the inflater, before the next one is
// looked at, and keeps it: its range begins where the previous one ends (the
// first at the header's end), flags, sizes and Reserved are as the format
// allows, and no earlier record has its name.
class TEntryChecker {
 public:
  explicit TEntryChecker(TArchiveDirectory& directory)
      : Directory_(directory), Expected_(directory.Rules.HeaderLength), Names_(directory.Entries) {}

  void Add(TAPKEntry&& entry) {
    const std::string& name = entry.Name;
    if (entry.Offset != Expected_)
      Refuse("member \"" + name + "\" does not begin where the previous one ends");
    Expected_ += entry.StoredSize;
    if ((entry.Flags & ~(kFlagScrambled | kFlagCompressed)) != 0)
      Refuse("member \"" + name + "\" has unknown flags");
    if (entry.Reserved != 0) Refuse("member \"" + name + "\" has a non-zero Reserved field");
    if (entry.OriginalSize >= kMemberSizeLimit)
      Refuse("member \"" + name + "\" is 2 GiB or larger");
    const bool sizesAgree = (entry.Flags & kFlagCompressed) != 0
                                ? entry.StoredSize < entry.OriginalSize
                                : entry.StoredSize == entry.OriginalSize;
    if (!sizesAgree) Refuse("member \"" + name + "\" has a StoredSize its flags do not allow");
    // The same bound as for the directory: a claim no stored stream of that
    // length gives is refused before anyone sizes a buffer by it.
    if ((entry.Flags & kFlagCompressed) != 0 &&
        entry.OriginalSize / kMaxInflateRatio > entry.StoredSize) {
      Refuse("member \"" + name + "\" claims " + std::to_string(entry.OriginalSize) +
             " bytes, more than deflate gives from its " + std::to_string(entry.StoredSize));
    }
    TAPKEntries& entries = Directory_.Entries;
    entries.push_back(std::move(entry));
    if (!Names_.Add(entries.size() - 1))
      Refuse("member name \"" + entries.back().Name + "\" occurs twice");
  }

  // After the last record: the members end where the directory begins.
  void Finish() const {
    if (Expected_ != Directory_.Header.DirOffset) Refuse("the members do not end at DirOffset");
  }

 private:
  TArchiveDirectory& Directory_;
  std::uint64_t Expected_;
  TNameIndex Names_;
};

// Unscrambles and inflates the stored directory piece by piece, and checks and
// keeps each record as it comes: memory grows with the records kept, never
// with what DirSize claims, and a bad record is refused before the next.
void ReadEntries(TByteSource& source, TArchiveDirectory& directory) {
  const TAPKHeader& header = directory.Header;
  const std::uint64_t storedLength = source.Size() - header.DirOffset;
  if (header.DirSize / kMaxInflateRatio > storedLength) {
    Refuse(std::string(kCutShort) + "DirSize " + std::to_string(header.DirSize) +
           " cannot come from a stored directory of " + std::to_string(storedLength) + " bytes");
  }
  TScrambler scrambler(DirectorySeed(header.DirOffset, header.DirSize, directory.Rules),
                       directory.Rules.PreStep);
  TInflater inflater(header.DirSize);
  TRecordSplitter records;
  TEntryChecker checker(directory);
  const auto keep = [&](TAPKEntry&& entry) { checker.Add(std::move(entry)); };
  bool inflating = true;
  StreamStored(
      source, header.DirOffset, storedLength, &scrambler, [&](std::span<const std::uint8_t> piece) {
        inflating = inflating && inflater.Feed(piece, [&](std::span<const std::uint8_t> out) {
          if (!records.Feed(out, keep)) Refuse(kNotWholeRecords);
        });
      });
  if (!inflating || !inflater.Ended() || inflater.Produced() != header.DirSize) {
    Refuse(std::string(kCutShort) + "the stored directory does not inflate to DirSize (" +
           std::to_string(header.DirSize) + ") bytes");
  }
  if (!records.AtRecordBoundary()) Refuse(kNotWholeRecords);
  checker.Finish();
}

}  // namespace

TArchiveDirectory ReadArchiveDirectory(TByteSource& source) {
  TArchiveDirectory directory;
  directory.Header = ReadHeader(source);
  const TAPKHeader& header = directory.Header;
  directory.Rules = *HeaderRules(header);  // ReadHeader takes only a Version of a generation
  if (header.DirOffset == 0) {
    Refuse("the archive is unfinished: its writer stopped before the directory (DirOffset is 0)");
  }
  if (header.DirOffset < directory.Rules.HeaderLength || header.DirOffset >= source.Size()) {
    Refuse(std::string(kCutShort) + "DirOffset " + std::to_string(header.DirOffset) +
           " lies outside the archive");
  }
  ReadEntries(source, directory);
  return directory;
}

void ReadMemberData(TByteSource& source, const TArchiveDirectory& directory, const TAPKEntry& entry,
                    const TDataSink& sink) {
  TCRC crc;
  std::uint64_t produced = 0;
  auto deliver = [&](std::span<const std::uint8_t> piece) {
    crc.Update(piece);
    produced += piece.size();
    sink(piece);
  };
  std::optional<TScrambler> scrambler;
  if ((entry.Flags & kFlagScrambled) != 0) {
    scrambler.emplace(EntrySeed(entry, directory.Rules), directory.Rules.PreStep);
  }
  TScrambler* unscramble = scrambler ? &*scrambler : nullptr;
  if ((entry.Flags & kFlagCompressed) != 0) {
    TInflater inflater(entry.OriginalSize);
    bool valid = true;
    StreamStored(source, entry.Offset, entry.StoredSize, unscramble,
                 [&](std::span<const std::uint8_t> piece) {
                   valid = valid && inflater.Feed(piece, deliver);
                 });
    if (!valid || !inflater.Ended()) Refuse("damaged compressed data for " + entry.Name);
  } else {
    StreamStored(source, entry.Offset, entry.StoredSize, unscramble, deliver);
  }
  if (produced != entry.OriginalSize) Refuse("wrong length for " + entry.Name);
  if (crc.Final() != entry.Crc) Refuse("bad CRC-32 for " + entry.Name);
}

}  // namespace arkwell
