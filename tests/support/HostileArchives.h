// Archives that each break one rule of the format, made from one good
// archive: the table every reader of untrusted archives is held to, by
// ArkwellUnpack's tests and by libarkwell's.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/ArchiveImage.h"

namespace arkwell::test {

// The good archive: one raw member, one compressed and scrambled below a
// directory, one compressed only.
const std::vector<TMemberSpec>& GoodMembers();

using TArchiveMaker = std::function<TBuffer(TFormatGeneration)>;
using TPartsEdit = std::function<void(TArchiveParts&)>;
using TBytesEdit = std::function<void(TBuffer&)>;

// The good archive with its parts changed before they are joined, then its
// bytes changed.
TArchiveMaker Hostile(TPartsEdit editParts, TBytesEdit editBytes = {});
// The good archive with its bytes changed.
TArchiveMaker HostileBytes(TBytesEdit editBytes);

// A name put in place of the first member's.
TPartsEdit FirstNamed(std::string name);

struct THostileArchive {
  std::string Name;
  TArchiveMaker Build;
  std::string Message;        // part of the reader's message
  std::string DamagedMember;  // the one member whose data is refused; empty: refused whole
};

// Every case a reader refuses: whole archives when the header or the
// directory breaks a rule, single members when their data does.
std::vector<THostileArchive> HostileArchives();

}  // namespace arkwell::test
