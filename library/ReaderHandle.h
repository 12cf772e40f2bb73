// What an arkwell_reader holds, for the functions that read through it.
// Everything in it is set at open and only read afterwards, so that several
// threads may use one reader at once.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "arkwell/arkwell.h"
#include "format/ArchiveReader.h"
#include "format/ByteSource.h"
#include "platform/File.h"

struct arkwell_reader {
  std::optional<arkwell::platform::TFile> File;  // for a reader on a file; Source reads it
  std::unique_ptr<arkwell::TByteSource> Source;
  arkwell::TArchiveDirectory Directory;
  std::vector<std::size_t> ByName;  // indices of Directory.Entries in the order of their names
};

namespace arkwell::library {

// Member index of reader; raises ARKWELL_ERROR_ARGUMENT for a null reader or
// an index past the end.
const TAPKEntry& EntryAt(const arkwell_reader* reader, std::size_t index);

}  // namespace arkwell::library
