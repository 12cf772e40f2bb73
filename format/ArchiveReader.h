// Reads a finished archive of either generation, treating every byte as
// untrusted: each field is checked with 64-bit arithmetic before it is used,
// and nothing is allocated by what a field claims before it is checked.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "format/ByteSource.h"
#include "format/FormatRules.h"
#include "format/Records.h"
#include "platform/Errors.h"

namespace arkwell {

// The archive breaks a rule of the format; the message says which.
class EFormatError final : public EError {
 public:
  using EError::EError;
  const char* Kind() const noexcept override { return "EFormatError"; }
};

struct TArchiveDirectory {
  TAPKHeader Header;
  TFormatRules Rules;   // as the header states them
  TAPKEntries Entries;  // in directory order
};

// Reads and checks the header and the directory: magic and version, a
// DirOffset inside the file, a stored directory that unscrambles and
// inflates to exactly DirSize bytes of whole records, member ranges that
// tile the data area in record order, flags, sizes and Reserved as the
// format allows, and distinct names. Raises EFormatError.
//
// Each record is checked as it comes out of the inflater, before the next:
// a directory that inflates to far more than it holds in valid records is
// refused at its first bad one. Memory grows with the records kept, each
// name held once, in its entry: at most DirSize (which valid records fill
// exactly) plus about 70 bytes a member, never with what a DirSize that the
// records do not fill claims.
TArchiveDirectory ReadArchiveDirectory(TByteSource& source);

using TDataSink = std::function<void(std::span<const std::uint8_t>)>;

// Streams the original bytes of entry, one of directory.Entries, to sink, in pieces, through fixed
// buffers: unscrambles and inflates as its flags say, never producing more
// than OriginalSize bytes. Raises EFormatError when the stored bytes do not
// give exactly OriginalSize bytes with CRC-32 Crc; the sink may have been
// given bytes by then.
void ReadMemberData(TByteSource& source, const TArchiveDirectory& directory, const TAPKEntry& entry,
                    const TDataSink& sink);

}  // namespace arkwell
