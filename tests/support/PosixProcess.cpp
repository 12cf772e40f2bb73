// Runs a program as a child process on a POSIX host.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <utility>

#include "support/TestSupport.h"

namespace arkwell::test {

namespace {

// How the child's standard streams are set up besides the usual: standard
// input on /dev/null, the other two on pipes that are read to their end.
struct TStreams {
  TClosedStreams Closed;      // started closed
  bool OutputUnread = false;  // standard output's pipe has no reader from the start
};

// Starts the command in a child, gathers its output until both pipes end and only then collects
// its exit state. The command is taken by value because argv points into its strings, which execvp
// wants as mutable characters.
TRunResult Run(std::vector<std::string> command, const fs::path& cwd, TStreams streams) {
  std::vector<char*> argv;
  for (std::string& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);

  // Close-on-exec keeps the spare pipe ends out of the started program; the copies that dup2 makes
  // on 1 and 2 do not inherit the flag.
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return {};
  }
  // Closed before the fork, so that neither process holds a reading end and the child's first
  // write already fails. The -1 marks the pipe as absent for the loop below.
  if (streams.OutputUnread) ::close(std::exchange(out[0], -1));
  pid_t child = ::fork();
  if (child == 0) {
    int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::dup2(null, 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    // These must follow the dup2 calls, which would open the streams again.
    if (streams.Closed.In) ::close(0);
    if (streams.Closed.Out) ::close(1);
    if (streams.Closed.Err) ::close(2);
    // 126 and 127 tell a bad directory from a program that could not be started. _exit leaves the
    // parent's buffered output and exit handlers, both copied by fork, alone.
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  // The parent has given up its writing ends by now; with one still open, read would not report
  // the end of that pipe.
  TRunResult result;
  // poll passes over a negative descriptor: the unread pipe.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.Out, &result.Err};
  // Counts the pipes whose end has not been seen.
  int open = out[0] >= 0 ? 2 : 1;
  while (open > 0) {
    // Waiting on both pipes at once avoids a deadlock in which the child blocks on one full pipe
    // while the parent reads the other.
    if (::poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      // A pipe closed without data may report only a hang-up, so any event leads to a read, which
      // then returns 0 and ends that pipe.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char chunk[4096];
      ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
      if (n <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      } else {
        sinks[i]->append(chunk, static_cast<std::size_t>(n));
      }
    }
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child killed by a signal has no exit status and gets -1, with the signal's number beside it;
  // after a normal exit Signal is 0.
  result.ExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.Signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return result;
}

std::vector<std::string> CommandOf(const std::vector<std::string>& prefix,
                                   const std::string& program,
                                   const std::vector<std::string>& arguments) {
  // With a prefix, its first word is the program that gets executed, and the real one becomes an
  // argument to it.
  std::vector<std::string> command = prefix;
  command.push_back(program);
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}

}  // namespace

TRunResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const fs::path& cwd, const std::vector<std::string>& prefix) {
  return Run(CommandOf(prefix, program, arguments), cwd, TStreams{});
}

TRunResult RunProgramIntoClosedPipe(const std::string& program,
                                    const std::vector<std::string>& arguments,
                                    const fs::path& cwd) {
  return Run(CommandOf({}, program, arguments), cwd, TStreams{.Closed = {}, .OutputUnread = true});
}

TRunResult RunProgramWithClosedStreams(const std::string& program,
                                       const std::vector<std::string>& arguments,
                                       const fs::path& cwd, TClosedStreams closed) {
  return Run(CommandOf({}, program, arguments), cwd, TStreams{.Closed = closed});
}

}  // namespace arkwell::test
