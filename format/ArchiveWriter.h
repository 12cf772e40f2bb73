// Writes an archive of one generation, the mirror of ArchiveReader.h: the
// placeholder header, then each member's stored bytes in the order the members
// are added, then the stored directory, and last the final header over the
// placeholder. The same members added in the same order give the same bytes,
// whoever adds them.
//
// A writer that raised, or that goes before Finish, leaves the sink as far as
// it was written, with its placeholder header, which no reader takes for a
// finished archive: that is how a write is abandoned. After a raise the writer
// is only to be destroyed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "format/ByteSink.h"
#include "format/FormatRules.h"
#include "format/Records.h"
#include "format/StoredMember.h"
#include "transforms/Buffer.h"
#include "transforms/ForcedDeflater.h"
#include "transforms/SCRC.h"
#include "transforms/Scramble.h"

namespace arkwell {

class TArchiveWriter {
 public:
  // Writes the placeholder header of rules (WriteHeader) at sink's position,
  // where the archive begins: a file just created, an empty buffer. sink and
  // directory are not owned and must outlive the writer. directory is handed
  // each record as the member is added, so that it may be compressing
  // meanwhile, and gives the directory's stream at Finish.
  TArchiveWriter(TByteSink& sink, const TFormatRules& rules, TForcedDeflater& directory);
  TArchiveWriter(const TArchiveWriter&) = delete;
  TArchiveWriter& operator=(const TArchiveWriter&) = delete;

  // Adds the next member under name, a stored name (never empty, no byte 0,
  // distinct from the names added before: not checked here). Its stored
  // bytes begin where the previous member's end; they are scrambled in place
  // with the member's seed when scramble is set, then appended in one write,
  // and the member's record goes to the directory. Raises ERangeError, before
  // anything is written, when the member would end at 4 GiB or beyond, and
  // EInOutError when the sink fails.
  void Add(const std::string& name, TStoredMember& member, bool scramble);

  // The same for a member stored as it is, neither compressed nor scrambled,
  // whose size bytes are handed over in pieces: each piece is appended as it
  // comes, its CRC-32 taken as it passes, so that no member is ever held
  // whole. BeginMember raises ERangeError, before anything is written, when
  // the member would end at 4 GiB or beyond; AppendToMember raises
  // EInOutError when the sink fails; EndMember, once the pieces add up to
  // size, sends the member's record to the directory. Nothing else is added
  // in between. A write abandoned in between ends inside the member.
  void BeginMember(const std::string& name, std::uint32_t size);
  void AppendToMember(std::span<const std::uint8_t> piece);
  void EndMember();

  // As BeginMember, for a member stored as it is and scrambled, whose CRC-32
  // crc is known before its bytes come (it is part of the seed): each piece
  // is scrambled in place by AppendToScrambledMember, then appended.
  // EndMember raises std::runtime_error when the pieces' CRC-32 is not crc:
  // the bytes changed since crc was taken.
  void BeginScrambledMember(const std::string& name, std::uint32_t size, std::uint32_t crc);
  void AppendToScrambledMember(std::span<std::uint8_t> piece);

  // As BeginMember, for a member whose stored form is known before its bytes
  // come: its zlib stream, of storedSize bytes, whose original bytes have
  // size and crc, made again as it is written, so that a member too large to
  // hold passes in pieces. AppendToPreparedMember takes the stored bytes and
  // scrambles them in place first when scramble is set; EndMember raises
  // std::runtime_error unless they add up to storedSize.
  void BeginPreparedMember(const std::string& name, std::uint32_t size, std::uint32_t storedSize,
                           std::uint32_t crc, bool scramble);
  void AppendToPreparedMember(std::span<std::uint8_t> piece);

  // After the last Add: appends the stored directory (the records compressed,
  // forced, then scrambled with the directory seed), seeks to the start and
  // writes the final header over the placeholder (WriteHeader). Raises
  // ERangeError when the directory does not fit its size field or would end
  // at 4 GiB or beyond, ECompressionError or std::bad_alloc from the
  // compression, and EInOutError from the sink.
  void Finish();

 private:
  TAPKEntry NextEntry(const std::string& name, std::uint64_t storedSize) const;
  void Record(const TAPKEntry& entry);

  TByteSink& Sink_;
  TFormatRules Rules_;
  TForcedDeflater& Directory_;
  TAPKHeader Header_;
  std::uint32_t Position_;  // where the next member's bytes begin
  TBuffer Record_;          // reused for each member's record
  TAPKEntry Pending_;       // the member being handed over in pieces
  std::uint64_t PendingReceived_ = 0;
  TCRC PendingCrc_;
  std::optional<TScrambler> PendingScrambler_;  // for a scrambled member handed over in pieces
  bool PendingPrepared_ = false;                // its pieces are its stored bytes, not its original
};

}  // namespace arkwell
