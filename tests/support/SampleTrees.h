// Small source trees that the end-to-end tables run through both programs.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace arkwell::test {

struct TSampleTree {
  std::string Name;
  std::function<void(const fs::path& root)> Build;
};

void PrintTo(const TSampleTree& tree, std::ostream* out);

// Flat, nested, empty files, compressible and incompressible data, names with
// bytes of 0x80 and above, hidden dot-files.
const std::vector<TSampleTree>& SampleTrees();

// The tree of that name from SampleTrees().
const TSampleTree& FindSampleTree(const std::string& name);

}  // namespace arkwell::test
