// The process: its set-up, the cores it may use, and how its memory is
// backed.
// Each host has its own implementation file (Posix*.cpp, Windows*.cpp),
// chosen by the build; nothing else in the system talks to the OS. Paths and
// names are 8-bit strings exactly as the host reports them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace arkwell::platform {

// Process set-up every program runs first: a standard stream the process was
// started without is opened on the null device for reading only, so that no
// file takes its place and every console write to it fails; a broken pipe is
// an error result rather than a signal; the console takes bytes as they are.
void InitProcess();
// Number of cores online, at least 1.
unsigned OnlineCores();

// Asks the host to back memory, allocated and not yet touched, with large
// pages where it can (transparent huge pages on Linux), so that filling many
// megabytes takes a page fault every 2 MiB rather than every 4 KiB. Changes
// nothing else; a host that cannot, or refuses, leaves the memory as it is.
void PrepareLargeMemory(std::span<std::uint8_t> memory);
// Asks the allocator to keep blocks below bytes in its heap, reused from one
// allocation to the next, rather than mapping each afresh and unmapping it
// when freed; for a program that allocates many such blocks. A host whose
// allocator has no such setting changes nothing.
void KeepHeapBlocksBelow(std::size_t bytes);

}  // namespace arkwell::platform
