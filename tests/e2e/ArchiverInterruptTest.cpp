// The archivers interrupted midway: SIGINT, SIGTERM and SIGHUP remove the
// temporary the archive was being written to, leave the archive of an
// earlier run exactly as it was, and end the program as the signal does.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/Programs.h"
#include "support/TestSupport.h"

namespace arkwell::test {
namespace {

const std::string kPrevious = "the archive of an earlier run";

// Starts program on out.apk and data in cwd with default signal handling,
// standard output on a pipe whose reading end it returns and standard error
// to err.txt there.
pid_t StartArchiver(const std::string& program, const fs::path& cwd, int& output) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::signal(signal, SIG_DFL);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    const int err = ::open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out[1], 1);
    ::dup2(err, 2);
    ::execl(program.c_str(), program.c_str(), "out.apk", "data", nullptr);
    ::_exit(127);
  }
  ::close(out[1]);
  output = out[0];
  return child;
}

class ArchiverInterruptTest : public ::testing::TestWithParam<TProgram> {};

TEST_P(ArchiverInterruptTest, ASignalMidwayRemovesTheTemporaryAndKeepsTheOldArchive) {
  TScratchDir scratch;
  // Far more lines than a pipe holds: the run cannot end while the test
  // reads no more of its standard output, so it is surely midway.
  for (unsigned i = 0; i < 1200; ++i) {
    WriteFile(scratch / "data" / (std::to_string(i) + std::string(200, 'n')), "x");
  }
  WriteFile(scratch / "out.apk", kPrevious);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(::strsignal(signal));
    int output = -1;
    const pid_t child = StartArchiver(GetParam().Path, scratch.Path(), output);
    ASSERT_GT(child, 0);
    // The first lines come once the walk is under way, the temporary made.
    char first[4096];
    ASSERT_GT(::read(output, first, sizeof first), 0) << ReadFile(scratch / "err.txt");
    EXPECT_EQ(TemporariesBelow(scratch.Path()).size(), 1u);
    ASSERT_EQ(::kill(child, signal), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(output);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_EQ(ReadFile(scratch / "out.apk"), kPrevious);
    EXPECT_TRUE(TemporariesBelow(scratch.Path()).empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, ArchiverInterruptTest, ::testing::ValuesIn(Programs()),
                         ProgramName);

}  // namespace
}  // namespace arkwell::test
