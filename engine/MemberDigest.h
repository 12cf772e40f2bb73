// A member's digest, its stored form (StoredMember.h), in parts that may run
// at once on different threads. Finish then sets the member's Crc, Compressed
// and Data, or its Failure: the failure of the lowest-numbered part that
// failed, so the result does not depend on the order in which the parts ran.
#pragma once

#include <cstddef>

#include "engine/Member.h"
#include "format/StoredMember.h"

namespace arkwell {

class TMemberDigest {
 public:
  // member: one that adds an entry; not owned, it must stay in place until
  // Finish returns.
  TMemberDigest(TMember& member, bool compress) : Member_(member), Store_(member.Data, compress) {}

  std::size_t Parts() const { return Store_.Parts(); }
  // Runs part index; each part runs exactly once, on any thread. Never
  // throws: a failure is kept for Finish.
  void RunPart(std::size_t index) noexcept { Store_.RunPart(index); }
  // Once every part has run (and that is visible to the calling thread):
  // completes the member. Never throws.
  void Finish() noexcept;

 private:
  TMember& Member_;
  TStoreInParts Store_;
};

}  // namespace arkwell
