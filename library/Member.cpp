// Pull reading: a member's bytes at the caller's pace and from any position.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "arkwell/arkwell.h"
#include "format/MemberReader.h"
#include "library/Boundary.h"
#include "library/ReaderHandle.h"

using arkwell::library::ECodedError;
using arkwell::library::EntryAt;
using arkwell::library::Guarded;
using arkwell::library::Require;

// Entry refers into the reader's Directory, so the reader must stay open until the member is
// closed.
struct arkwell_member {
  arkwell_member(arkwell_reader& reader, const arkwell::TAPKEntry& entry)
      : Entry(entry), Bytes(*reader.Source, reader.Directory, entry) {}
  const arkwell::TAPKEntry& Entry;
  arkwell::TMemberReader Bytes;
};

int arkwell_member_open(arkwell_reader* reader, std::size_t index,
                        arkwell_member** member) ARKWELL_NOEXCEPT {
  // *member is assigned only after construction has succeeded, so a failed call leaves it
  // unchanged. The caller then owns the handle until arkwell_member_close.
  return Guarded([&] {
    const arkwell::TAPKEntry& entry = EntryAt(reader, index);
    Require(member != nullptr, "null pointer for the member");
    *member = std::make_unique<arkwell_member>(*reader, entry).release();
  });
}

int arkwell_member_read(arkwell_member* member, void* buffer, std::size_t capacity,
                        std::size_t* done) ARKWELL_NOEXCEPT {
  return Guarded([&] {
    Require(member != nullptr, "null member");
    // A null buffer passes only with capacity 0, where the span made from it is empty.
    Require(buffer != nullptr || capacity == 0, "null buffer");
    Require(done != nullptr, "null pointer for the count");
    *done = member->Bytes.Read(std::span(static_cast<std::uint8_t*>(buffer), capacity));
  });
}

int arkwell_member_seek(arkwell_member* member, std::uint64_t position) ARKWELL_NOEXCEPT {
  return Guarded([&] {
    Require(member != nullptr, "null member");
    const std::uint32_t size = member->Entry.OriginalSize;
    // The end itself is a valid position: with 10 bytes, 10 is accepted and 11 refused. The
    // comparison is made in 64 bits, so a huge position is not cut down to a valid one.
    if (position > size) {
      throw ECodedError(ARKWELL_ERROR_ARGUMENT, "position " + std::to_string(position) +
                                                    " is past the end of \"" + member->Entry.Name +
                                                    "\", which has " + std::to_string(size) +
                                                    " bytes");
    }
    member->Bytes.Seek(position);
  });
}

void arkwell_member_close(arkwell_member* member) ARKWELL_NOEXCEPT {
  // Deleting null does nothing, so a null member may be closed.
  delete member;
}
