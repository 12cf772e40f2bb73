// Test-only archiver: ParallelDriver <workers> <generation 2|3> <arguments...>
// runs the archiver of that generation on that many workers, so that tests
// can compare one worker with several. The real programs' command line has no
// such argument.
#include <cstdlib>
#include <string>

#include "archiver/RunArchiver.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const unsigned workers = static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10));
  const arkwell::TFormatGeneration generation = std::string(argv[2]) == "3"
                                                    ? arkwell::TFormatGeneration::Three
                                                    : arkwell::TFormatGeneration::Two;
  // argv[2] stands in for the program's name, which RunArchiver skips.
  return arkwell::RunArchiver(argc - 2, argv + 2, generation, workers);
}
