// Windows-only ways of running a program, beside RunProgram.
#pragma once

#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace arkwell::test {

// Runs program with its standard output on a pipe whose reading end is
// already closed, so that its first write fails; collects standard error.
TRunResult RunProgramIntoClosedPipe(const std::string& program,
                                    const std::vector<std::string>& arguments, const fs::path& cwd);

}  // namespace arkwell::test
