// Runs a program as a child process on a POSIX host.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "e2e/HostFaults.h"
#include "support/TestSupport.h"

namespace arkwell::test {

namespace {

// Runs command with standard input on /dev/null and the other two streams
// collected, except those closed asks to start closed.
TRunResult Run(std::vector<std::string> command, const fs::path& cwd, TClosedStreams closed) {
  // The pointers lead into command's own strings, so command must not change from here until the
  // child has called execvp. The closing null pointer marks the end of the list.
  std::vector<char*> argv;
  for (std::string& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);

  // Index 0 is the reading end and 1 the writing end. The started program keeps only its standard
  // streams, as the original descriptors close on exec.
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return {};
  }
  pid_t child = ::fork();
  if (child == 0) {
    int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::dup2(null, 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    // Done after the streams were redirected, or dup2 would undo it. The pipe of a stream closed
    // here has no writer left once the program runs, so its text comes back empty.
    if (closed.In) ::close(0);
    if (closed.Out) ::close(1);
    if (closed.Err) ::close(2);
    // A failed chdir gives status 126 and a failed start 127, which a test sees like any other
    // exit status.
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  // Both writing ends are closed in the parent at this point, which lets the loop see the end of
  // each pipe once the child's side is gone.
  TRunResult result;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  // Ordered like fds, so one index picks both the pipe and the string it fills.
  std::string* sinks[2] = {&result.Out, &result.Err};
  int open = 2;
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      // Skips a pipe that is already finished or has nothing new. Any event counts, because a
      // hang-up without data still has to be read once to get the 0 that ends it.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char chunk[4096];
      ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
      if (n <= 0) {
        ::close(fds[i].fd);
        // poll ignores negative descriptors, so the other pipe can go on alone.
        fds[i].fd = -1;
        --open;
      } else {
        sinks[i]->append(chunk, static_cast<std::size_t>(n));
      }
    }
  }
  // Waiting comes after reading; the other way round, a child with more output than a pipe holds
  // would block and not exit.
  int status = 0;
  ::waitpid(child, &status, 0);
  // Death by a signal shows as -1, a value that no normal exit gives.
  result.ExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace

TRunResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const fs::path& cwd, const std::vector<std::string>& prefix) {
  // The prefix goes in front, so a wrapper such as setpriv is what execvp looks up and starts.
  std::vector<std::string> command = prefix;
  command.push_back(program);
  command.insert(command.end(), arguments.begin(), arguments.end());
  return Run(std::move(command), cwd, TClosedStreams{});
}

TRunResult RunProgramWithClosedStreams(const std::string& program,
                                       const std::vector<std::string>& arguments,
                                       const fs::path& cwd, TClosedStreams closed) {
  std::vector<std::string> command = {program};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return Run(std::move(command), cwd, closed);
}

}  // namespace arkwell::test
