// Commits members to the archive in walk order, with their console lines.
#pragma once

#include "archiver/Member.h"
#include "format/ArchiveWriter.h"

namespace arkwell {

class TMemberWriter {
 public:
  // archive: not owned; it must outlive the member writer. scramble: every
  // member is scrambled (the run's /encrypt).
  TMemberWriter(TArchiveWriter& archive, bool scramble) : Archive_(archive), Scramble_(scramble) {}

  // Prints the member's progress line (and warning), raises its Failure if
  // it has one, then adds it to the archive, its Data handed over. Raises
  // what TArchiveWriter::Add raises.
  void Commit(TMember& member);

 private:
  TArchiveWriter& Archive_;
  bool Scramble_;
};

}  // namespace arkwell
