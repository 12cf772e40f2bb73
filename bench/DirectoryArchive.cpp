// Writes the archives bench/directory-memory.sh and bench/extract.sh read:
// one of many empty members with distinct names (short or long ones), a
// directory bomb (one record repeated), or one member whose name is many
// levels deep.
//
//   DirectoryArchive names <count> <archive>   count members, distinct names
//   DirectoryArchive long <count> <archive>    count members of 64 KiB names
//   DirectoryArchive bomb <MiB> <archive>      a directory of MiB MiB
//   DirectoryArchive deep <levels> <archive>   one member below that many levels
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "format/Directory.h"
#include "format/Header.h"
#include "support/ArchiveImage.h"

namespace {

using namespace arkwell;

constexpr std::size_t kPieceRecords = 4096;
constexpr std::size_t kPieceBytes = 1 << 20;

// A member name shaped like a source tree's: two levels, about 30 bytes.
std::string NameOf(std::uint64_t index) {
  char name[64];
  std::snprintf(name, sizeof name, "src\\module%04llu\\file%07llu.dat",
                static_cast<unsigned long long>(index / 1000),
                static_cast<unsigned long long>(index));
  return name;
}

// A distinct name of 64 KiB: the index, then one letter repeated.
std::string LongNameOf(std::uint64_t index) {
  std::string name = std::to_string(index) + "-";
  name.resize(64 * 1024, 'n');
  return name;
}

TBuffer DistinctNames(std::uint64_t count, std::string (*nameOf)(std::uint64_t)) {
  const std::uint32_t offset = static_cast<std::uint32_t>(HeaderLength(3));
  std::uint64_t next = 0;
  return test::ArchiveOfDirectoryPieces(TFormatGeneration::Three, [&](TBuffer& piece) {
    for (std::size_t i = 0; i < kPieceRecords && piece.size() < kPieceBytes && next < count;
         ++i, ++next) {
      TAPKEntry entry;
      entry.Name = nameOf(next);
      entry.Offset = offset;
      AppendRecord(entry, piece);
    }
    return next < count;
  });
}

// One valid record repeated, so that the second one is refused for its name.
TBuffer Bomb(std::uint64_t bytes) {
  TAPKEntry entry;
  entry.Name = "bomb.txt";
  entry.Offset = static_cast<std::uint32_t>(HeaderLength(3));
  TBuffer record;
  AppendRecord(entry, record);
  return test::DirectoryBomb(TFormatGeneration::Three, record, bytes / record.size());
}

// "d\\d\\...\\f": one member of 4 bytes below levels directories.
TBuffer Deep(std::uint64_t levels) {
  std::string name;
  name.reserve(2 * levels + 1);
  for (std::uint64_t i = 0; i < levels; ++i) name += "d\\";
  name += 'f';
  return test::BuildArchiveImage(TFormatGeneration::Three, {{name, "deep"}});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(
        stderr,
        "usage: DirectoryArchive names <count> | long <count> | bomb <MiB> | deep <levels>  "
        "<archive>\n");
    return 2;
  }
  const std::string kind = argv[1];
  const std::uint64_t amount = std::strtoull(argv[2], nullptr, 10);
  const TBuffer archive = kind == "bomb"   ? Bomb(amount << 20)
                          : kind == "deep" ? Deep(amount)
                          : kind == "long" ? DistinctNames(amount, LongNameOf)
                                           : DistinctNames(amount, NameOf);
  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(archive.data()),
            static_cast<std::streamsize>(archive.size()));
  return out ? 0 : 1;
}
