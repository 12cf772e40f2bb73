// What only Linux offers a process: the CPU affinity mask, transparent huge
// pages and glibc's allocator settings.
#include <malloc.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "platform/Process.h"

namespace arkwell::platform {

void PrepareLargeMemory(std::span<std::uint8_t> memory) {
#ifdef MADV_HUGEPAGE
  // madvise takes whole pages: the part of memory from its first page
  // boundary on.
  const long page = ::sysconf(_SC_PAGESIZE);
  if (page <= 0) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(memory.data());
  const auto end = begin + memory.size();
  const std::uintptr_t first =
      (begin + static_cast<std::uintptr_t>(page) - 1) & ~(static_cast<std::uintptr_t>(page) - 1);
  if (first < end) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
  (void)memory;
#endif
}

unsigned OnlineCores() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&set));
  }
  long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1u;
}

void KeepHeapBlocksBelow(std::size_t bytes) {
  // glibc's settings once its dynamic thresholds have grown to bytes: blocks
  // below it are reused from the heap, and the heap is given back only once
  // twice that is free at its top.
#ifdef __GLIBC__
  ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(bytes));
  ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * bytes));
#else
  (void)bytes;
#endif
}

}  // namespace arkwell::platform
