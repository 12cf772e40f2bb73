// Appends members to the archive in walk order and keeps their entries.
#pragma once

#include <cstdint>

#include "archiver/CompressOnWorkers.h"
#include "archiver/Member.h"
#include "format/Records.h"
#include "platform/Platform.h"
#include "transforms/Seeds.h"

namespace arkwell {

class TMemberWriter {
 public:
  // archive: open, positioned at dataStart (the end of the header); not owned.
  // directory: when given (not owned), takes each entry's directory record
  // as it is recorded, so that the directory is compressed meanwhile.
  TMemberWriter(platform::TFile& archive, std::uint32_t dataStart, const TKeying& keying,
                bool preStep, bool scramble, TDeflateOnWorkers* directory = nullptr);

  // Prints the member's progress line (and warning), raises its Failure if
  // it has one, then records its entry, scrambles it and appends it with one
  // write. Raises ERangeError before writing a member that would end at
  // 4 GiB or beyond.
  void Commit(TMember& member);

  // Where the next member's bytes begin: the end of the data area so far.
  std::uint32_t Position() const { return Position_; }
  const TAPKEntries& Entries() const { return Entries_; }

 private:
  platform::TFile& Archive_;
  std::uint32_t Position_;
  TKeying Keying_;
  bool PreStep_;
  bool Scramble_;
  TDeflateOnWorkers* Directory_;
  TBuffer Record_;  // reused for each entry's record
  TAPKEntries Entries_;
};

}  // namespace arkwell
