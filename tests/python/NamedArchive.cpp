// Writes an archive of generation 2 whose members have the names given, any
// bytes at all (those the writers refuse included), each holding its own
// name's bytes: the Python tests' way to a member named "..\evil".
// Usage: NamedArchive <file> <stored name>...
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "support/ArchiveImage.h"

int main(int argc, char** argv) {
  using namespace arkwell;
  if (argc < 2) {
    std::cerr << "usage: NamedArchive <file> <stored name>...\n";
    return 2;
  }
  std::vector<test::TMemberSpec> members;
  for (int i = 2; i < argc; ++i) members.push_back({argv[i], argv[i], false, false});
  const TBuffer bytes = test::BuildArchiveImage(TFormatGeneration::Two, members);
  std::ofstream out(argv[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return out.flush() ? 0 : 1;
}
