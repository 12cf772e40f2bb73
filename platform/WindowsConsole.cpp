// The standard streams on Windows hosts.
#include <atomic>

#include "platform/Console.h"
#include "platform/Errors.h"
#include "platform/HostConsole.h"
#include "platform/WindowsHost.h"

namespace arkwell::platform {

namespace {

// Set by EndQuietlyWhenOutputReaderGoes.
std::atomic<bool> QuietWhenReaderGoes{false};

}  // namespace

namespace host {

// The standard handles are written with WriteFile, past the C runtime: bytes
// as they are, binary whatever the runtime's mode, so that no CR is put in
// front of LF.
void WriteStandardOutput(std::span<const std::uint8_t> data) {
  try {
    WriteAll(::GetStdHandle(STD_OUTPUT_HANDLE), data, "standard output");
  } catch (const EInOutError& error) {
    const bool readerGone = error.Code() == ERROR_NO_DATA || error.Code() == ERROR_BROKEN_PIPE;
    if (readerGone && QuietWhenReaderGoes.load()) ::ExitProcess(1);
    throw;
  }
}

bool StandardOutputIsTerminal() {
  return ::GetFileType(::GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_CHAR;
}

void WriteStandardError(std::string_view text) {
  try {
    WriteAll(::GetStdHandle(STD_ERROR_HANDLE),
             std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
             "standard error");
  } catch (const EInOutError&) {
    // Nowhere left to report it.
  }
}

}  // namespace host

void EndQuietlyWhenOutputReaderGoes() {
  QuietWhenReaderGoes.store(true);
}

}  // namespace arkwell::platform
