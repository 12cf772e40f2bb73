// Reads of one member's original bytes at any position, for one thread at a
// time; several cursors may read one reader at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include <arkwell/arkwell.h>

namespace arkwell::mount {

class TMemberCursor {
 public:
  // A cursor on member index of reader, which must outlive it.
  TMemberCursor(arkwell_reader& reader, std::size_t index) : Reader_(reader), Index_(index) {}
  TMemberCursor(const TMemberCursor&) = delete;
  TMemberCursor& operator=(const TMemberCursor&) = delete;

  // Fills bytes with the member's bytes from position on; the range lies
  // within the member. ARKWELL_OK or the library's code. The bytes are not
  // checked against the CRC-32: the member is checked whole before.
  int Read(std::uint64_t position, std::span<std::uint8_t> bytes);

 private:
  arkwell_reader& Reader_;
  std::size_t Index_;
};

}  // namespace arkwell::mount
