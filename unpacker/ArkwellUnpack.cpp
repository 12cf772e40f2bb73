// ArkwellUnpack: lists, tests and extracts archives of both generations.
#include "unpacker/RunUnpacker.h"

int main(int argc, char** argv) {
  return arkwell::RunUnpacker(argc, argv);
}
