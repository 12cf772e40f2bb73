// Test-only unpacker: UnpackDriver <workers> <arguments...> runs ArkwellUnpack
// on that many workers, so that tests can compare one worker with several.
// The real program's command line has no such argument.
#include <cstdlib>

#include "unpacker/RunUnpacker.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const unsigned workers = static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10));
  // argv[1] stands in for the program's name, which RunUnpacker skips.
  return arkwell::RunUnpacker(argc - 1, argv + 1, workers);
}
