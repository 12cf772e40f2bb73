// Arkwell3: writes format generation 3.
#include "archiver/RunArchiver.h"

int main(int argc, char** argv) {
  return arkwell::RunArchiver(argc, argv, arkwell::TFormatGeneration::Three);
}
