// Writes an APK archive with the C++ API: each file named on the command
// line becomes a member under its path ('/' turned into the archive's '\'),
// and a member made in memory, MANIFEST.txt, lists them. Built against an
// installed libarkwell: see CMakeLists.txt (find_package) and Makefile
// (pkg-config).
//
//   write-archive [/2] [/compress] [/encrypt] <archive> <file>...
#include <arkwell/arkwell.hpp>

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  int generation = 3;
  unsigned options = 0;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "/2") {
      generation = 2;
    } else if (argument == "/compress") {
      options |= ARKWELL_COMPRESS;
    } else if (argument == "/encrypt") {
      options |= ARKWELL_SCRAMBLE;
    } else {
      paths.push_back(argument);
    }
  }
  if (paths.size() < 2) {
    std::cerr << "usage: write-archive [/2] [/compress] [/encrypt] <archive> <file>...  "
                 "(libarkwell "
              << arkwell::Version() << ")\n";
    return 2;
  }
  try {
    arkwell::TWriter writer = arkwell::TWriter::Create(paths[0], generation, options);
    std::string manifest;
    for (std::size_t i = 1; i < paths.size(); ++i) {
      std::string name = paths[i];
      std::replace(name.begin(), name.end(), '/', '\\');
      writer.AddFile(name, paths[i]);
      manifest += name + "\n";
    }
    writer.Add("MANIFEST.txt", manifest);
    writer.Finish();
  } catch (const arkwell::ELibraryError& error) {
    // An unfinished archive keeps its placeholder header: no reader takes it.
    std::cerr << "write-archive: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
