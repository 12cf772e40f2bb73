// Runs a program as a child process on a Windows host.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <gtest/gtest.h>

#include <thread>
#include <utility>

#include "support/TestSupport.h"

namespace arkwell::test {

namespace {

// One argument quoted so that the C runtime's parser gives it back unchanged:
// backslashes are literal except in front of a quote.
std::string QuoteArgument(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, '\\');
  return quoted + '"';
}

std::string CommandLineOf(const std::string& program, const std::vector<std::string>& arguments) {
  std::string line = QuoteArgument(program);
  for (const std::string& argument : arguments) line += ' ' + QuoteArgument(argument);
  return line;
}

// Reads handle to its end into sink, then closes it.
void Drain(HANDLE handle, std::string& sink) {
  char chunk[4096];
  DWORD moved = 0;
  while (::ReadFile(handle, chunk, sizeof chunk, &moved, nullptr) && moved > 0) {
    sink.append(chunk, moved);
  }
  ::CloseHandle(handle);
}

// A pipe whose write end the child inherits.
bool MakeOutputPipe(HANDLE& read, HANDLE& write) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  if (!::CreatePipe(&read, &write, &inherit, 0)) return false;
  return ::SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0) != 0;
}

// Runs the child with its standard output on a pipe whose reading end is
// closed before it starts when closedOutput is set.
TRunResult Run(const std::string& program, const std::vector<std::string>& arguments,
               const fs::path& cwd, bool closedOutput) {
  HANDLE outRead, outWrite, errRead, errWrite;
  if (!MakeOutputPipe(outRead, outWrite) || !MakeOutputPipe(errRead, errWrite)) {
    ADD_FAILURE() << "CreatePipe failed: " << ::GetLastError();
    return {};
  }
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  if (closedOutput) ::CloseHandle(std::exchange(outRead, INVALID_HANDLE_VALUE));
  HANDLE null = ::CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              OPEN_EXISTING, 0, nullptr);

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null;
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  PROCESS_INFORMATION child{};
  std::string line = CommandLineOf(program, arguments);
  const std::string directory = cwd.string();
  const bool started =
      ::CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                       nullptr, directory.c_str(), &startup, &child) != 0;
  const DWORD startError = ::GetLastError();
  // Only the child may hold the write ends, or the reads below never end.
  ::CloseHandle(outWrite);
  ::CloseHandle(errWrite);
  if (null != INVALID_HANDLE_VALUE) ::CloseHandle(null);

  TRunResult result;
  std::thread errors(Drain, errRead, std::ref(result.Err));
  if (outRead != INVALID_HANDLE_VALUE) Drain(outRead, result.Out);
  errors.join();
  if (!started) {
    ADD_FAILURE() << "CreateProcessA " << program << " failed: " << startError;
    return result;
  }
  ::WaitForSingleObject(child.hProcess, INFINITE);
  DWORD status = 0;
  if (::GetExitCodeProcess(child.hProcess, &status)) result.ExitStatus = static_cast<int>(status);
  ::CloseHandle(child.hThread);
  ::CloseHandle(child.hProcess);
  return result;
}

}  // namespace

TRunResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const fs::path& cwd, const std::vector<std::string>& prefix) {
  if (!prefix.empty()) {
    ADD_FAILURE() << "a command prefix is a POSIX-only device";
    return {};
  }
  return Run(program, arguments, cwd, false);
}

TRunResult RunProgramIntoClosedPipe(const std::string& program,
                                    const std::vector<std::string>& arguments,
                                    const fs::path& cwd) {
  return Run(program, arguments, cwd, true);
}

TRunResult RunProgramWithClosedStreams(const std::string& program, const std::vector<std::string>&,
                                       const fs::path&, TClosedStreams) {
  ADD_FAILURE() << "closed descriptors are POSIX-only; " << program << " was not run";
  return {};
}

}  // namespace arkwell::test
