// ArkwellUnpack's command lines as one table, for the parser's test and for
// the runs of the built program.
#pragma once

#include <string>
#include <vector>

#include "unpacker/UnpackerCommandLine.h"

namespace arkwell::test {

// A command line the parser takes, and the settings it gives.
struct TUnpackerCommandLine {
  std::vector<std::string> Arguments;
  TUnpackMode Mode;
  std::string Archive;
  std::string Target;
  std::vector<std::string> Only;
  bool Overwrite = false;
  bool Skip = false;
  TListForm ListForm = TListForm::Table;
};

// A command line the parser refuses, and what it says is wrong.
struct TUnpackerCommandLineFault {
  std::vector<std::string> Arguments;
  std::string Fault;
};

const std::vector<TUnpackerCommandLine>& UnpackerCommandLines();
const std::vector<TUnpackerCommandLineFault>& UnpackerCommandLineFaults();

}  // namespace arkwell::test
