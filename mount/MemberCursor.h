// Reads of one member's original bytes at any position through a member
// handle of the library, for one thread at a time; several cursors may read
// one reader at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include <arkwell/arkwell.h>

namespace arkwell::mount {

class TMemberCursor {
 public:
  // A cursor on member index of reader, which must outlive it. The handle
  // is opened at the first read.
  TMemberCursor(arkwell_reader& reader, std::size_t index) : Reader_(reader), Index_(index) {}
  ~TMemberCursor() { arkwell_member_close(Member_); }
  TMemberCursor(const TMemberCursor&) = delete;
  TMemberCursor& operator=(const TMemberCursor&) = delete;

  // Fills bytes with the member's bytes from position on; the range lies
  // within the member. ARKWELL_OK or the library's code (ARKWELL_ERROR_FORMAT
  // when the member ends before the range does). Reads that follow each
  // other need no seek. The bytes are not checked against the CRC-32: the
  // member is checked whole before it is read.
  int Read(std::uint64_t position, std::span<std::uint8_t> bytes);
  // Where the next read goes without a seek.
  std::uint64_t Position() const { return Position_; }

 private:
  arkwell_reader& Reader_;
  std::size_t Index_;
  arkwell_member* Member_ = nullptr;
  std::uint64_t Position_ = 0;
};

}  // namespace arkwell::mount
