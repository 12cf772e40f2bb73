// One member's original bytes read at the caller's pace, from any position:
// the pull side of ReadMemberData.
//
// A pass that starts at position 0 and reads on without a seek (or after a
// seek to 0) checks the length and the CRC-32, and the read that finds the
// end raises EFormatError when they fail; after a seek anywhere else the
// bytes are not checked. Never more than OriginalSize bytes come out.
//
// Seeking is lazy: the next read goes to the position. In a stored member,
// scrambled or not, that costs O(log position) (the keystream jumps ahead).
// In a compressed member the inflater goes on when the position is ahead of
// it; otherwise it restarts from the nearest checkpoint before the position,
// a copy of the inflater's state (about 40 KiB) taken each time the output
// passes an interval beyond the last one. At most TCheckpointPlan::Most are
// kept: when that many are held every other one is dropped and the interval
// doubles. So a handle holds at most 64 copies (2.6 MiB) whatever the
// member's size, and a seek back inflates at most 256 KiB in a member up to
// 16 MiB, and about OriginalSize / 32 in a larger one.
//
// Threads: one reader per thread at a time; several readers may read one
// source at once (TByteSource::ReadAt is positional).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "format/ArchiveReader.h"
#include "transforms/SCRC.h"
#include "transforms/Scramble.h"

namespace arkwell {

// Where a compressed member's checkpoints go; tests take small ones.
struct TCheckpointPlan {
  std::uint64_t FirstInterval = 256 * 1024;
  std::size_t Most = 64;  // even, at least 2
};

class TMemberReader {
 public:
  // source, directory and entry (one of directory.Entries) must outlive the
  // reader. Raises std::bad_alloc.
  TMemberReader(TByteSource& source, const TArchiveDirectory& directory, const TAPKEntry& entry,
                TCheckpointPlan plan = {});
  ~TMemberReader();
  TMemberReader(const TMemberReader&) = delete;
  TMemberReader& operator=(const TMemberReader&) = delete;

  // Writes the next bytes from the position on to out, as many as out holds
  // or are left, and returns how many; 0 at the end. Raises EFormatError for
  // damaged stored bytes and at the end of a checked pass that failed,
  // EInOutError when the source cannot be read, std::bad_alloc; on any of
  // them the bytes written to out are set back to zero and the position
  // stays.
  std::size_t Read(std::span<std::uint8_t> out);
  // Moves to position, at most OriginalSize (the caller checks).
  void Seek(std::uint64_t position);
  std::uint64_t Position() const { return Position_; }

 private:
  void ReadStored(std::span<std::uint8_t> out);
  void FinishPass();

  class TInflation;
  TByteSource& Source_;
  const TAPKEntry& Entry_;
  const bool Scrambled_;
  const std::uint32_t Seed_;
  const bool PreStep_;
  TScrambler Key_;  // stored members: the keystream at KeyAt_
  std::uint64_t KeyAt_ = 0;
  std::unique_ptr<TInflation> Inflation_;  // compressed members only
  std::uint64_t Position_ = 0;
  bool Checked_ = true;  // a pass from 0 without a seek elsewhere
  bool Verified_ = false;
  TCRC Crc_;
};

}  // namespace arkwell
