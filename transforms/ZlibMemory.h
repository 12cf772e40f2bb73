// zlib's allocations routed through the C allocator, so that running out of
// memory can be told apart from zlib's own failures once a call returns.
// One TZlibMemory per stream; it must outlive the stream. Not shared between
// threads.
#pragma once

#include <zlib.h>

namespace arkwell {

struct TZlibMemory {
  bool OutOfMemory = false;
};

// Makes stream allocate through malloc and free, recording failures in memory.
void UseZlibMemory(z_stream& stream, TZlibMemory& memory);

// Raises the error for a negative zlib status: std::bad_alloc when an
// allocation failed, otherwise ECompressionError("Fehler").
void CheckDeflateStatus(int status, const TZlibMemory& memory);

}  // namespace arkwell
