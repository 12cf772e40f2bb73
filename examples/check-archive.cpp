// Checks every member of an APK archive with the C++ API: each member's
// bytes are streamed and checked against their length and CRC-32.
//
//   check-archive <archive>
#include <arkwell/arkwell.hpp>

#include <cstdio>
#include <iostream>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: check-archive <archive>  (libarkwell " << arkwell::Version() << ")\n";
    return 2;
  }
  try {
    arkwell::TReader reader = arkwell::TReader::Open(argv[1]);
    std::size_t damaged = 0;
    for (std::size_t i = 0; i < reader.Count(); ++i) {
      const arkwell::TEntry entry = reader.Entry(i);
      try {
        reader.Stream(i, [](std::span<const std::byte>) {});
        std::cout << entry.Name << ": intact\n";
      } catch (const arkwell::ELibraryError& error) {
        if (error.Code() != ARKWELL_ERROR_FORMAT) throw;
        ++damaged;
        std::cout << entry.Name << ": damaged: " << error.what() << "\n";
      }
    }
    std::cout << reader.Count() << " members, " << damaged << " damaged\n";
    return damaged == 0 ? 0 : 1;
  } catch (const arkwell::ELibraryError& error) {
    std::cerr << "check-archive: " << argv[1] << ": " << error.what() << "\n";
    return 1;
  }
}
