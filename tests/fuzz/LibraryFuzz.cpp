// Feeds arbitrary bytes to libarkwell's C API: arkwell_reader_open_memory,
// then every member's record, name look-up, read and stream. Any crash,
// leak, hang or sanitizer report is a fault, and so is a broken promise of
// the API, which aborts: a name that does not find its own member, a read
// and a stream of one member that disagree, more bytes than the member's
// original size. The input is an archive or its taken-apart form
// (ArchiveFromInput.h).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ArchiveFromInput.h"
#include "arkwell/arkwell.h"

namespace {

constexpr std::size_t kMaxReadBuffer = 1 << 20;

void Expect(bool holds) {
  if (!holds) std::abort();
}

int CountBytes(void* context, const void*, std::size_t size) {
  *static_cast<std::size_t*>(context) += size;
  return 0;
}

void ReadMember(arkwell_reader* reader, std::size_t index) {
  arkwell_entry entry;
  Expect(arkwell_reader_entry(reader, index, &entry) == ARKWELL_OK);
  std::size_t found = 0;
  Expect(arkwell_reader_find(reader, entry.name, &found) == ARKWELL_OK && found == index);
  std::size_t streamed = 0;
  const int stream = arkwell_reader_stream(reader, index, CountBytes, &streamed);
  Expect(stream == ARKWELL_OK || stream == ARKWELL_ERROR_FORMAT);
  Expect(stream == ARKWELL_OK ? streamed == entry.original_size : streamed <= entry.original_size);
  // A record may claim up to 2 GiB, whatever its stored bytes give: the
  // buffer (exactly the member's size, so that a byte written past it is a
  // heap overflow) is made for members up to 1 MiB only.
  if (entry.original_size <= kMaxReadBuffer) {
    std::vector<std::uint8_t> buffer(entry.original_size);
    Expect(arkwell_reader_read(reader, index, buffer.data(), buffer.size()) == stream);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const arkwell::TBuffer archive = arkwell::ArchiveFromInput(std::span(data, size));
  arkwell_reader* reader = nullptr;
  const int opened = arkwell_reader_open_memory(archive.data(), archive.size(), &reader);
  Expect(opened == ARKWELL_OK || opened == ARKWELL_ERROR_FORMAT);
  if (opened != ARKWELL_OK) return 0;
  for (std::size_t i = 0; i < arkwell_reader_count(reader); ++i) ReadMember(reader, i);
  arkwell_reader_close(reader);
  return 0;
}
