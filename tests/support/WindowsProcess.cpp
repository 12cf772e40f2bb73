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

// Under Wine a new process sometimes dies before any of its code has run:
// Debian's Wine comes without the preloader that keeps the address of the
// Windows shared data page (0x7FFE0000) free, and the kernel's randomised
// start of the heap of Wine's loader (fixed at 0x7D000000) covers that page
// about once in several thousand starts. CreateProcess then fails with
// ERROR_INTERNAL_ERROR. Nothing of the program has run, so that one failure
// is tried again, a few times, a little later each time.
constexpr int kStartAttempts = 4;

bool StartProcess(const std::string& program, const std::string& line, const std::string& cwd,
                  STARTUPINFOA& startup, PROCESS_INFORMATION& child, DWORD& error) {
  for (int attempt = 1;; ++attempt) {
    // A copy each time: CreateProcessA may write to the command line. No
    // console: the standard handles are all the child needs, and under Wine
    // a console is one more process (conhost) to start for every run.
    std::string writable = line;
    if (::CreateProcessA(program.c_str(), writable.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS,
                         nullptr, cwd.c_str(), &startup, &child)) {
      return true;
    }
    error = ::GetLastError();
    if (error != ERROR_INTERNAL_ERROR || attempt == kStartAttempts) return false;
    ::Sleep(static_cast<DWORD>(20 * attempt));
  }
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
  DWORD startError = 0;
  const bool started = StartProcess(program, CommandLineOf(program, arguments), cwd.string(),
                                    startup, child, startError);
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
