// Feeds arbitrary bytes to libarkwell's C API: arkwell_reader_open_memory,
// then every member's record, name look-up, read, stream and pull reads
// with seeks. Any crash, leak, hang or sanitizer report is a fault, and so
// is a broken promise of the API, which aborts: a name that does not find
// its own member, a read, a stream and a pull pass of one member that
// disagree, more bytes than the member's original size, a seek that gives
// other bytes than the stream has at that position. The input is an archive or its taken-apart form
// (ArchiveFromInput.h).
#include <algorithm>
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

// Keeps the first kMaxReadBuffer bytes streamed, counts them all.
struct TStreamed {
  std::vector<std::uint8_t> Bytes;
  std::size_t Count = 0;
};

int KeepBytes(void* context, const void* data, std::size_t size) {
  TStreamed& streamed = *static_cast<TStreamed*>(context);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  const std::size_t keep =
      std::min(size, kMaxReadBuffer - std::min(kMaxReadBuffer, streamed.Count));
  streamed.Bytes.insert(streamed.Bytes.end(), bytes, bytes + keep);
  streamed.Count += size;
  return 0;
}

// A pull pass from 0 in pieces of piece bytes: the stream's result and, up
// to kMaxReadBuffer, its bytes. Then reads at positions spread over the
// member, back and forth, which give the stream's bytes there.
void PullMember(arkwell_reader* reader, std::size_t index, const arkwell_entry& entry, int stream,
                const TStreamed& streamed, std::size_t piece) {
  arkwell_member* member = nullptr;
  Expect(arkwell_member_open(reader, index, &member) == ARKWELL_OK);
  std::vector<std::uint8_t> buffer(piece);
  std::size_t total = 0;
  std::size_t done = 0;
  int result = ARKWELL_OK;
  while ((result = arkwell_member_read(member, buffer.data(), buffer.size(), &done)) ==
             ARKWELL_OK &&
         done > 0) {
    Expect(total + done <= entry.original_size);
    for (std::size_t i = 0; i < done && total + i < streamed.Bytes.size(); ++i) {
      Expect(buffer[i] == streamed.Bytes[total + i]);
    }
    total += done;
  }
  Expect(result == stream);
  Expect(stream != ARKWELL_OK || total == entry.original_size);
  const std::uint64_t size = entry.original_size;
  for (std::uint64_t k = 0; stream == ARKWELL_OK && k < 6; ++k) {
    const std::uint64_t at = size * ((k * 5) % 7) / 6;
    Expect(arkwell_member_seek(member, at) == ARKWELL_OK);
    Expect(arkwell_member_read(member, buffer.data(), buffer.size(), &done) == ARKWELL_OK);
    Expect(done == std::min<std::uint64_t>(buffer.size(), size - at));
    for (std::size_t i = 0; i < done && at + i < streamed.Bytes.size(); ++i) {
      Expect(buffer[i] == streamed.Bytes[at + i]);
    }
  }
  Expect(arkwell_member_seek(member, size + 1) == ARKWELL_ERROR_ARGUMENT);
  arkwell_member_close(member);
}

void ReadMember(arkwell_reader* reader, std::size_t index) {
  arkwell_entry entry;
  Expect(arkwell_reader_entry(reader, index, &entry) == ARKWELL_OK);
  std::size_t found = 0;
  Expect(arkwell_reader_find(reader, entry.name, &found) == ARKWELL_OK && found == index);
  TStreamed streamed;
  const int stream = arkwell_reader_stream(reader, index, KeepBytes, &streamed);
  Expect(stream == ARKWELL_OK || stream == ARKWELL_ERROR_FORMAT);
  Expect(stream == ARKWELL_OK ? streamed.Count == entry.original_size
                              : streamed.Count <= entry.original_size);
  // A record may claim up to 2 GiB, whatever its stored bytes give: the
  // buffer (exactly the member's size, so that a byte written past it is a
  // heap overflow) is made for members up to 1 MiB only.
  if (entry.original_size <= kMaxReadBuffer) {
    std::vector<std::uint8_t> buffer(entry.original_size);
    Expect(arkwell_reader_read(reader, index, buffer.data(), buffer.size()) == stream);
  }
  // Pieces of 1 to 4096 bytes, after the name's length: each input its own.
  PullMember(reader, index, entry, stream, streamed, 1 + (entry.name_length * 131 + index) % 4096);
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
