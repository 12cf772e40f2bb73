// The standard streams as each host writes them (PosixConsole.cpp,
// WindowsConsole.cpp): what the console functions of Console.h, shared by
// both hosts in StandardOutput.cpp, are built on. Not for use elsewhere.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace arkwell::platform::host {

// Writes all of data to standard output as it is; a failed or short write
// raises EInOutError.
void WriteStandardOutput(std::span<const std::uint8_t> data);
// Whether standard output is a terminal (on Windows a character device: the
// console).
bool StandardOutputIsTerminal();
// Writes text to standard error; failures are ignored.
void WriteStandardError(std::string_view text);

}  // namespace arkwell::platform::host
