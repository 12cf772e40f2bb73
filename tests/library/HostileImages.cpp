// Writes archive images for libarkwell's C test into a directory: for each
// generation, every case of the hostile-archive table as <n>.apk with a line
// in cases.txt (tab-separated: file, the damaged member or "-", the message
// the reader gives, the case), and memory-hungry.apk, a valid archive whose
// directory inflates to 16 MiB from a few hundred KiB, and unsafe-names.apk,
// members whose names would lead out of a target, and one that would not.
// Usage: HostileImages <directory>
#include <fstream>
#include <iostream>
#include <string>

#include "support/HostileArchives.h"

namespace {

using namespace arkwell;
using namespace arkwell::test;

void WriteImage(const std::string& path, const TBuffer& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

// One name of 16 MiB: a run of 'n' with a changing letter every 64 bytes, so
// that it deflates about 40:1, well within what a stored directory may claim.
std::string HungryName() {
  std::string name(16u << 20, 'n');
  std::uint32_t state = 1;
  for (std::size_t i = 0; i < name.size(); i += 64) {
    state = state * 1103515245u + 12345u;
    name[i] = static_cast<char>('a' + (state >> 16) % 26);
  }
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: HostileImages <directory>\n";
    return 2;
  }
  const std::string directory = argv[1];
  std::ofstream cases(directory + "/cases.txt");
  int count = 0;
  for (TFormatGeneration generation : {TFormatGeneration::Two, TFormatGeneration::Three}) {
    for (const THostileArchive& hostile : HostileArchives()) {
      const std::string file = std::to_string(count++) + ".apk";
      WriteImage(directory + "/" + file, hostile.Build(generation));
      cases << file << '\t' << (hostile.DamagedMember.empty() ? "-" : hostile.DamagedMember) << '\t'
            << hostile.Message << '\t' << hostile.Name << ", generation "
            << static_cast<int>(generation) << '\n';
    }
  }
  // Names that must not become paths: each one refused, ok.txt extracted.
  WriteImage(directory + "/unsafe-names.apk",
             BuildArchiveImage(TFormatGeneration::Three, {{"..\\outside.txt", "escaped"},
                                                          {"\\rooted.txt", "rooted"},
                                                          {"sub\\..\\..\\up.txt", "up"},
                                                          {"a/../../slash.txt", "slash"},
                                                          {".arkwell-partial-1-1", "temporary"},
                                                          {"ok.txt", "fine"}}));
  WriteImage(directory + "/memory-hungry.apk",
             BuildArchiveImage(TFormatGeneration::Two, {{HungryName(), "", false, false}}));
  return cases.flush() ? 0 : 1;
}
