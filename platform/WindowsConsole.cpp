// The standard streams on Windows hosts.
#include "platform/Errors.h"
#include "platform/HostConsole.h"
#include "platform/WindowsHost.h"

namespace arkwell::platform {

namespace host {

// The standard handles are written with WriteFile, past the C runtime: bytes
// as they are, binary whatever the runtime's mode, so that no CR is put in
// front of LF.
void WriteStandardOutput(std::span<const std::uint8_t> data) {
  WriteAll(::GetStdHandle(STD_OUTPUT_HANDLE), data, "standard output");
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

}  // namespace arkwell::platform
