// The forced compression step for one large buffer (the directory), in the
// blocks of BlockCompress.h on several threads. The bytes are the same for
// any number of threads, and those of CompressBuffer when the buffer is one
// block long.
#pragma once

#include "format/Records.h"

namespace arkwell {

// Replaces buffer by its zlib stream, deflating its blocks on up to workers
// threads (the calling thread alone when workers is 1 or the system starts
// none). Raises ECompressionError when zlib fails and std::bad_alloc when
// memory runs out; buffer is then unchanged.
void CompressForcedOnWorkers(TBuffer& buffer, unsigned workers);

}  // namespace arkwell
