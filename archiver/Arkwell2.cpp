// Arkwell2: writes format generation 2.
#include "archiver/RunArchiver.h"

int main(int argc, char** argv) {
  return arkwell::RunArchiver(argc, argv, arkwell::TFormatGeneration::Two);
}
