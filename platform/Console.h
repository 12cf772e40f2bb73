// The console: standard output and standard error, for the programs alone
// (libarkwell has none). Each host writes its streams in its own file
// (PosixConsole.cpp, WindowsConsole.cpp); the buffering of lines is shared
// (StandardOutput.cpp).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace arkwell::platform {

// Writes text and a line end to standard output. After GatherOutputLines,
// and unless standard output is a terminal, lines gather in a buffer that
// goes out when it fills, before any other write to standard output or
// standard error, and at FlushOutput; otherwise each line goes out at once,
// in one write. A failed or short write raises EInOutError, from the call
// that makes it.
void WriteLine(std::string_view text);
// From now on WriteLine gathers lines (not on a terminal): for a program
// that writes many and calls FlushOutput before it ends. Called once, early.
void GatherOutputLines();
// Writes the lines gathered so far; raises EInOutError.
void FlushOutput();
// Writes data to standard output as it is, after the lines gathered, with no
// line-end translation on any host. A failed or short write raises
// EInOutError.
void WriteOut(std::span<const std::uint8_t> data);
// Writes text to standard error, after the lines gathered for standard output;
// failures are ignored (it is the last resort). A failure to write those lines
// is kept, and raised by the next WriteLine, WriteOut or FlushOutput.
void WriteError(std::string_view text);
// From now on a write to standard output whose reader has gone (a pipe
// closed at its other end, as "| head" leaves it) ends the process at once
// and without a message, as filters do: by SIGPIPE on POSIX hosts, with
// status 1 on Windows. Other failures of standard output still raise.
void EndQuietlyWhenOutputReaderGoes();

// Where the console's bytes go: the host's standard streams, unless a test
// puts a sink of its own in their place.
class TConsoleSink {
 public:
  virtual ~TConsoleSink() = default;
  // Writes all of data to standard output; a failed or short write raises
  // EInOutError.
  virtual void WriteOutput(std::span<const std::uint8_t> data) = 0;
  // Whether standard output is a terminal (then lines are never gathered).
  virtual bool OutputIsTerminal() = 0;
  // Writes text to standard error; never raises.
  virtual void WriteErrorText(std::string_view text) = 0;
};

// For tests: the console writes to sink (not owned; null for the host's
// streams) from now on, and lines gathered so far are dropped. Returns the
// sink it wrote to before (null for the host's). Not while another thread
// writes to the console.
TConsoleSink* ReplaceConsoleSink(TConsoleSink* sink);

}  // namespace arkwell::platform
