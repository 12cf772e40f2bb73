// Test-only unpacker: UnpackDriver <workers>[,<refusal>]... <arguments...>
// runs ArkwellUnpack on that many workers, so that tests can compare one
// worker with several, on file systems taken to refuse what each refusal
// names (no-unnamed: files without a name; no-exclusive-rename: a rename
// that refuses to replace; no-links: hard links), so that tests reach the
// paths of file systems the machine lacks. The real program's command line
// has no such argument.
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/TargetDirectory.h"
#include "unpacker/RunUnpacker.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string_view setting = argv[1];
  const unsigned workers = static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10));
  arkwell::platform::TFileSystemRefusals refusals;
  for (std::size_t comma = setting.find(','); comma != std::string_view::npos;
       comma = setting.find(',', comma + 1)) {
    const std::string_view word =
        setting.substr(comma + 1, setting.find(',', comma + 1) - comma - 1);
    if (word == "no-unnamed") {
      refusals.UnnamedFiles = true;
    } else if (word == "no-exclusive-rename") {
      refusals.ExclusiveRename = true;
    } else if (word == "no-links") {
      refusals.Links = true;
    } else {
      return 2;
    }
  }
  arkwell::platform::SimulateRefusals(refusals);
  // argv[1] stands in for the program's name, which RunUnpacker skips.
  return arkwell::RunUnpacker(argc - 1, argv + 1, workers);
}
