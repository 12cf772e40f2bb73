#include "transforms/ZlibMemory.h"

#include <cstdlib>
#include <new>

#include "transforms/Compress.h"

namespace arkwell {

namespace {

voidpf Allocate(voidpf opaque, uInt items, uInt size) {
  // malloc, as zlib's own allocator: zeroing the deflater's 256 KiB would
  // cost more than the rest of a small member's compression.
  void* block = std::malloc(std::size_t{items} * size);
  if (block == nullptr) static_cast<TZlibMemory*>(opaque)->OutOfMemory = true;
  return block;
}

void Free(voidpf, voidpf address) {
  std::free(address);
}

}  // namespace

void UseZlibMemory(z_stream& stream, TZlibMemory& memory) {
  stream.zalloc = Allocate;
  stream.zfree = Free;
  stream.opaque = &memory;
}

void CheckDeflateStatus(int status, const TZlibMemory& memory) {
  if (status >= 0) return;
  if (memory.OutOfMemory) throw std::bad_alloc();
  throw ECompressionError("Fehler");
}

}  // namespace arkwell
