// A member's bytes at a position: a seek where the last read did not end,
// then reads until the range is filled.
#include "mount/MemberCursor.h"

namespace arkwell::mount {

int TMemberCursor::Read(std::uint64_t position, std::span<std::uint8_t> bytes) {
  if (Member_ == nullptr) {
    if (const int opened = arkwell_member_open(&Reader_, Index_, &Member_); opened != ARKWELL_OK) {
      return opened;
    }
    Position_ = 0;
  }
  if (position != Position_) {
    if (const int moved = arkwell_member_seek(Member_, position); moved != ARKWELL_OK) return moved;
    Position_ = position;
  }
  while (!bytes.empty()) {
    std::size_t done = 0;
    if (const int read = arkwell_member_read(Member_, bytes.data(), bytes.size(), &done);
        read != ARKWELL_OK) {
      return read;
    }
    if (done == 0) return ARKWELL_ERROR_FORMAT;
    Position_ += done;
    bytes = bytes.subspan(done);
  }
  return ARKWELL_OK;
}

}  // namespace arkwell::mount
