// ArkwellUnpack ended in the middle of a run. Interrupted during a large
// member: no entry under the member's name ever holds part of it, an
// interrupting signal removes the temporaries and ends the program as the
// signal does, a killed run leaves nothing where the file system has files
// without a name (and temporaries where it has not), and a second run
// completes the extraction. Ended by a failed
// write to standard output: the tree is that of a run on one worker; a
// reader of /pipe that goes away ends it quietly.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/TargetDirectory.h"
#include "support/ArchiveImage.h"
#include "support/HostFaults.h"
#include "support/TestData.h"
#include "support/TestSupport.h"

namespace arkwell::test {
namespace {

// Zeros inflate and are written far faster than anything else, so a member
// this long is still being written for a good while; deflate keeps it near
// 1:1000 in the archive.
constexpr std::size_t kZeros = std::size_t{512} << 20;

// The zlib stream (RFC 1950) of n zero bytes, made a piece at a time.
TBuffer ZerosStream(std::size_t n, std::uint32_t& crc) {
  z_stream z{};
  EXPECT_EQ(deflateInit(&z, 1), Z_OK);
  const std::vector<std::uint8_t> zeros(1 << 20, 0);
  std::vector<std::uint8_t> out(1 << 16);
  TBuffer stream;
  crc = 0;
  for (std::size_t left = n; left > 0 || z.avail_in > 0;) {
    if (z.avail_in == 0 && left > 0) {
      const std::size_t piece = std::min(left, zeros.size());
      z.next_in = const_cast<Bytef*>(zeros.data());
      z.avail_in = static_cast<uInt>(piece);
      crc = static_cast<std::uint32_t>(::crc32(crc, zeros.data(), static_cast<uInt>(piece)));
      left -= piece;
    }
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_NO_FLUSH);
    stream.insert(stream.end(), out.data(), out.data() + (out.size() - z.avail_out));
  }
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    status = deflate(&z, Z_FINISH);
    stream.insert(stream.end(), out.data(), out.data() + (out.size() - z.avail_out));
  }
  deflateEnd(&z);
  return stream;
}

// a.txt, the zeros as big.bin, z.txt.
TBuffer ArchiveWithALargeMember() {
  TArchiveParts parts = MakeArchiveParts(
      TFormatGeneration::Three,
      {{"a.txt", "first"}, {"big.bin", "placeholder", false, false}, {"z.txt", "last"}});
  std::uint32_t crc = 0;
  parts.Stored[1] = ZerosStream(kZeros, crc);
  TAPKEntry& big = parts.Entries[1];
  big.Flags = kFlagCompressed;
  big.OriginalSize = static_cast<std::uint32_t>(kZeros);
  big.StoredSize = static_cast<std::uint32_t>(parts.Stored[1].size());
  big.Crc = crc;
  parts.Entries[2].Offset = big.Offset + big.StoredSize;
  return JoinArchive(parts);
}

// How the unpacker runs: the program itself, or the test driver on file
// systems taken to lack files without a name.
struct TUnpacker {
  std::string Name;
  std::vector<std::string> Command;
  bool Unnamed;  // whether it writes files without a name, where the host has them
};

std::vector<TUnpacker> Unpackers() {
  return {{"ArkwellUnpack", {ArkwellUnpackPath()}, true},
          {"named temporaries", {ARKWELL_UNPACK_DRIVER_PATH, "4,no-unnamed"}, false}};
}

// Whether the file system of directory makes files without a name.
bool HasUnnamedFiles(const fs::path& directory) {
  const int fd = ::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Starts the unpacker on archive.apk and target in cwd, with default signal
// handling, its output going to files there.
pid_t StartUnpack(const fs::path& cwd, const TUnpacker& unpacker) {
  std::vector<std::string> command = unpacker.Command;
  command.insert(command.end(), {"archive.apk", "target"});
  std::vector<char*> argv;
  for (std::string& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::signal(signal, SIG_DFL);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    const int out = ::open("out.txt", O_WRONLY | O_CREAT | O_APPEND, 0644);
    const int err = ::open("err.txt", O_WRONLY | O_CREAT | O_APPEND, 0644);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return child;
}

// Waits until the child has a regular file open that has reached at least
// size bytes (the large member being written: the archive is far smaller),
// named or not; false when the run ended first or it takes far too long.
bool WaitForAFileBeingWritten(pid_t child, std::uintmax_t size) {
  const fs::path descriptors = "/proc/" + std::to_string(child) + "/fd";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code ignored;
    for (const auto& item : fs::directory_iterator(descriptors, ignored)) {
      // The link leads to the file even once it has no name.
      struct stat st;
      if (::stat(item.path().c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          static_cast<std::uintmax_t>(st.st_size) >= size) {
        return true;
      }
    }
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == child) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

bool AllZeros(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> chunk(1 << 20);
  while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
    const auto n = static_cast<std::size_t>(in.gcount());
    for (std::size_t i = 0; i < n; ++i) {
      if (chunk[i] != 0) return false;
    }
    if (!in) break;
  }
  return true;
}

TEST(UnpackInterrupt, ASignalMidwayLeavesNoPartOfAMemberAndARerunCompletes) {
  for (const TUnpacker& unpacker : Unpackers()) {
    SCOPED_TRACE(unpacker.Name);
    TScratchDir scratch;
    WriteFile(scratch / "archive.apk", Text(ArchiveWithALargeMember()));
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
      SCOPED_TRACE(::strsignal(signal));
      const pid_t child = StartUnpack(scratch.Path(), unpacker);
      ASSERT_TRUE(WaitForAFileBeingWritten(child, 16 << 20))
          << "the large member was never seen being written";
      ASSERT_EQ(::kill(child, signal), 0);
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
      EXPECT_EQ(WTERMSIG(status), signal);
      EXPECT_FALSE(fs::exists(scratch / "target" / "big.bin"));
      EXPECT_TRUE(TemporariesBelow(scratch / "target").empty());
    }

    // Whatever an interrupted run finished stays; the rest comes now.
    TRunResult rerun = RunProgram(ArkwellUnpackPath(), {"archive.apk", "target"}, scratch.Path());
    EXPECT_NE(rerun.Out.find("big.bin\n"), std::string::npos) << rerun.Out;
    EXPECT_EQ(fs::file_size(scratch / "target" / "big.bin"), kZeros);
    EXPECT_TRUE(AllZeros(scratch / "target" / "big.bin"));
    EXPECT_EQ(ReadFile(scratch / "target" / "a.txt"), "first");
    EXPECT_EQ(ReadFile(scratch / "target" / "z.txt"), "last");
    EXPECT_TRUE(TemporariesBelow(scratch / "target").empty());
  }
}

// A process that is killed outright cleans nothing up. Where the file
// system has files without a name, the member being written had none: it
// leaves nothing at all. Elsewhere it leaves temporaries, never part of a
// member under the member's name.
TEST(UnpackInterrupt, AKilledRunLeavesNothingOrAtMostTemporaries) {
  for (const TUnpacker& unpacker : Unpackers()) {
    SCOPED_TRACE(unpacker.Name);
    TScratchDir scratch;
    WriteFile(scratch / "archive.apk", Text(ArchiveWithALargeMember()));
    const bool unnamed = unpacker.Unnamed && HasUnnamedFiles(scratch.Path());
    if (unpacker.Unnamed && !unnamed) {
      std::cout << "the scratch file system has no files without a name: only temporaries "
                   "are checked\n";
    }
    const pid_t child = StartUnpack(scratch.Path(), unpacker);
    ASSERT_TRUE(WaitForAFileBeingWritten(child, 16 << 20));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_FALSE(fs::exists(scratch / "target" / "big.bin"));
    EXPECT_EQ(TemporariesBelow(scratch / "target").empty(), unnamed);
    // Only finished members, whole, are there.
    for (const auto& [name, contents] : TreeContents(scratch / "target")) {
      if (name.starts_with(platform::kTemporaryPrefix)) continue;
      EXPECT_EQ(contents, name == "a.txt" ? "first" : "last") << name;
    }

    TRunResult rerun = RunProgram(ArkwellUnpackPath(), {"archive.apk", "target"}, scratch.Path());
    EXPECT_EQ(fs::file_size(scratch / "target" / "big.bin"), kZeros);
    EXPECT_EQ(ReadFile(scratch / "target" / "z.txt"), "last");
  }
}

// A user without privileges, whom older kernels do not let link a file by
// its descriptor alone, gives the files without a name their names all the
// same (through /proc): new ones and, with /overwrite, ones that replace
// what is there.
TEST(UnpackInterrupt, AnUnprivilegedUserLinksItsFilesAllTheSame) {
  const TUnprivileged user = UnprivilegedUser();
  if (!user.Unavailable.empty()) GTEST_SKIP() << user.Unavailable;
  TScratchDir scratch;
  fs::permissions(scratch.Path(), fs::perms::all);
  const std::string program = CopyProgram(ArkwellUnpackPath(), scratch / "bin");
  const std::vector<TMemberSpec> members = {{"a.txt", "a"}, {"sub\\b.txt", "b", true}};
  WriteFile(scratch / "archive.apk", Text(BuildArchiveImage(TFormatGeneration::Two, members)));
  fs::permissions(scratch / "archive.apk", fs::perms::all);
  for (const std::vector<std::string>& options :
       std::vector<std::vector<std::string>>{{}, {"/overwrite"}}) {
    SCOPED_TRACE(::testing::PrintToString(options));
    std::vector<std::string> arguments = options;
    arguments.insert(arguments.end(), {"archive.apk", "target"});
    const TRunResult run = RunProgram(program, arguments, scratch.Path(), user.Prefix);
    EXPECT_EQ(run.ExitStatus, 0) << run.Err;
    EXPECT_EQ(run.Out, "a.txt\nsub\\b.txt\n");
    EXPECT_EQ(TreeContents(scratch / "target"),
              (std::map<std::string, std::string>{{"a.txt", "a"}, {"sub\\b.txt", "b"}}));
    EXPECT_TRUE(TemporariesBelow(scratch / "target").empty());
  }
}

// Workers may give later members their names before the first name is
// printed; when printing fails, those names go again.
TEST(UnpackInterrupt, AFailedStandardOutputLeavesTheTreeOfOneWorker) {
  std::vector<TMemberSpec> members;
  for (unsigned i = 0; i < 300; ++i) {
    members.push_back({"d\\f" + std::to_string(i), std::string(i * 37 % 900, 'x'), true});
  }
  TScratchDir scratch;
  const TBuffer bytes = BuildArchiveImage(TFormatGeneration::Two, members);
  WriteFile(scratch / "archive.apk", std::string(bytes.begin(), bytes.end()));
  // The program's standard output is /dev/full, where every write fails.
  const std::vector<std::string> full = {"sh", "-c", "exec \"$0\" \"$@\" >/dev/full"};
  for (const std::string workers : {"1", "5"}) {
    SCOPED_TRACE(workers + " workers");
    const std::string target = "target" + workers;
    TRunResult result = RunProgram(ARKWELL_UNPACK_DRIVER_PATH, {workers, "archive.apk", target},
                                   scratch.Path(), full);
    EXPECT_EQ(result.ExitStatus, 1);
    EXPECT_NE(result.Err.find("write \"standard output\": No space left on device"),
              std::string::npos)
        << result.Err;
    EXPECT_EQ(TreeContents(scratch / target), (std::map<std::string, std::string>{{"d\\f0", ""}}));
    EXPECT_TRUE(TemporariesBelow(scratch / target).empty());
  }
}

// ---- A reader of standard output that goes away ----

// "| head" takes what it wants and goes: /pipe ends by SIGPIPE without a
// word, as filters do. Every other mode reports it.
TEST(UnpackInterrupt, PipeIntoAClosedPipeEndsQuietlyOtherModesReportIt) {
  TScratchDir scratch;
  WriteFile(scratch / "archive.apk",
            Text(BuildArchiveImage(TFormatGeneration::Two,
                                   {{"a.bin", Text(NoiseBytes(1 << 20, 3))}, {"b.txt", "b"}})));
  TRunResult piped =
      RunProgramIntoClosedPipe(ArkwellUnpackPath(), {"/pipe", "archive.apk"}, scratch.Path());
  EXPECT_EQ(piped.Signal, SIGPIPE);
  EXPECT_EQ(piped.Err, "");
  // A reader that reads a little first.
  TRunResult headed = RunProgram(
      "bash",
      {"-c", "\"$0\" /pipe archive.apk | head -c 100; exit ${PIPESTATUS[0]}", ArkwellUnpackPath()},
      scratch.Path());
  EXPECT_EQ(headed.ExitStatus, 128 + SIGPIPE);
  EXPECT_EQ(headed.Out, Text(NoiseBytes(1 << 20, 3)).substr(0, 100));
  EXPECT_EQ(headed.Err, "");

  const std::string brokenPipe = "write \"standard output\": Broken pipe (code 32)\n";
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"/list", "archive.apk"},
                                             {"/list:json", "archive.apk"},
                                             {"/list:0", "archive.apk"},
                                             {"/test", "archive.apk"},
                                             {"archive.apk", "target"}}) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    TRunResult result = RunProgramIntoClosedPipe(ArkwellUnpackPath(), arguments, scratch.Path());
    EXPECT_EQ(result.ExitStatus, 1);
    EXPECT_EQ(result.Err, "archive.apk: " + brokenPipe);
  }
}

}  // namespace
}  // namespace arkwell::test
