// Real faults that end a run: exit status 1, the lines so far on standard
// output, one report on standard error, the placeholder header left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>

#include "e2e/E2eSupport.h"
#include "e2e/HostFaults.h"
#include "e2e/SampleTrees.h"

namespace arkwell::test {
namespace {

class FaultsTest : public ::testing::TestWithParam<TProgram> {
 protected:
  // The first bytes of the archive left behind.
  std::vector<std::uint8_t> HeaderLeft(const fs::path& archive) const {
    std::vector<std::uint8_t> bytes = ReadBytes(archive);
    bytes.resize(std::min(bytes.size(), GetParam().HeaderLength));
    return bytes;
  }

  TScratchDir Scratch;
};

std::string ProgramName(const ::testing::TestParamInfo<TProgram>& info) {
  return info.param.Name;
}

TEST_P(FaultsTest, ArchiveOnAFullDeviceEndsWithAnInOutError) {
  if (IsWindowsHost()) GTEST_SKIP() << "/dev/full is a POSIX-only device";
  WriteFile(Scratch / "data" / "a.txt", "abc");
  TRunResult run = RunProgram(GetParam().Path, {"--", "/dev/full", "data"}, Scratch.Path());
  EXPECT_EQ(run.ExitStatus, 1);
  EXPECT_EQ(run.Out, "");
  // ENOSPC is 28 on Linux.
  EXPECT_EQ(run.Err, "EInOutError: write \"/dev/full\": No space left on device (code 28)\n");
}

TEST_P(FaultsTest, FileSystemFillingMidRunStopsAtTheFailingMember) {
  fs::create_directory(Scratch / "small");
  TTmpfsMount mount(Scratch / "small", 64 * 1024);
  if (!mount.Mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  // Four members of 24 KiB that deflate cannot shorten: two fit in 64 KiB
  // after the header, the third does not, whatever the listing order.
  std::set<std::string> names;
  for (const std::string name : {"a.bin", "b.bin", "c.bin", "d.bin"}) {
    WriteFile(Scratch / "data" / name, NoiseBytes(24 * 1024, static_cast<unsigned>(names.size())));
    names.insert(name);
  }

  TRunResult run =
      RunProgram(GetParam().Path, {"/compress", "small/out.apk", "data"}, Scratch.Path());
  EXPECT_EQ(run.ExitStatus, 1);
  std::vector<std::string> lines = Lines(run.Out);
  ASSERT_EQ(lines.size(), 3u) << run.Out;
  for (const std::string& line : lines) EXPECT_EQ(names.erase(line), 1u) << line;
  EXPECT_EQ(run.Err, "EInOutError: write \"small/out.apk\": No space left on device (code 28)\n");
  EXPECT_EQ(HeaderLeft(Scratch / "small" / "out.apk"), PlaceholderBytes(GetParam()));
}

TEST_P(FaultsTest, FileOf2GiBEndsWithARangeErrorAfterItsLine) {
  const fs::path big = fs::canonical(Scratch.Path()) / "data" / "big.bin";
  fs::create_directories(big.parent_path());
  std::error_code refused;
  // Sparse: no data blocks are written.
  WriteFile(big, "");
  fs::resize_file(big, std::uint64_t{1} << 31, refused);
  if (refused)
    GTEST_SKIP() << "this file system refuses a 2 GiB sparse file: " << refused.message();

  TRunResult run = RunProgram(GetParam().Path, {"out.apk", "data"}, Scratch.Path());
  EXPECT_EQ(run.ExitStatus, 1);
  EXPECT_EQ(run.Out, "big.bin\n");
  EXPECT_TRUE(run.Err.starts_with("ERangeError: ")) << run.Err;
  EXPECT_NE(run.Err.find("\"" + big.string() + "\""), std::string::npos) << run.Err;
  EXPECT_EQ(Lines(run.Err).size(), 1u) << run.Err;
  EXPECT_EQ(HeaderLeft(Scratch / "out.apk"), PlaceholderBytes(GetParam()));
}

TEST_P(FaultsTest, StandardOutputToAClosedPipeIsAnInOutErrorNotASignal) {
  if (IsWindowsHost()) GTEST_SKIP() << "EPIPE is POSIX-only; WindowsRunTest checks Windows' code";
  WriteFile(Scratch / "data" / "a.txt", "abc");
  TRunResult run = RunProgramIntoClosedPipe(GetParam().Path, {"out.apk", "data"}, Scratch.Path());
  EXPECT_EQ(run.ExitStatus, 1);
  // EPIPE is 32 on Linux.
  EXPECT_EQ(run.Err, "EInOutError: write \"standard output\": Broken pipe (code 32)\n");
  EXPECT_EQ(HeaderLeft(Scratch / "out.apk"), PlaceholderBytes(GetParam()));
}

// Kernel attribute files are listed as 4096 bytes but hold fewer: to the
// program they look like files that shrank after the listing.
std::optional<fs::path> FileShorterThanListed() {
  for (const char* candidate : {"/sys/devices/system/cpu/online", "/sys/kernel/profiling",
                                "/sys/kernel/mm/transparent_hugepage/enabled"}) {
    std::error_code missing;
    const std::uintmax_t listed = fs::file_size(candidate, missing);
    if (!missing && listed > ReadFile(candidate).size()) return fs::path(candidate);
  }
  return std::nullopt;
}

TEST_P(FaultsTest, FileShorterThanListedEndsWithAnInOutError) {
  if (IsWindowsHost()) GTEST_SKIP() << "links to kernel files are POSIX-only";
  std::optional<fs::path> shorter = FileShorterThanListed();
  if (!shorter) GTEST_SKIP() << "no file here reads shorter than its listed size";
  const fs::path link = fs::canonical(Scratch.Path()) / "data" / "shrunk";
  fs::create_directories(link.parent_path());
  fs::create_symlink(*shorter, link);

  TRunResult run = RunProgram(GetParam().Path, {"out.apk", "data"}, Scratch.Path());
  EXPECT_EQ(run.ExitStatus, 1);
  EXPECT_EQ(run.Out, "shrunk\n");
  EXPECT_TRUE(run.Err.starts_with("EInOutError: read \"" + link.string() + "\": ")) << run.Err;
  EXPECT_EQ(Lines(run.Err).size(), 1u) << run.Err;
  EXPECT_EQ(HeaderLeft(Scratch / "out.apk"), PlaceholderBytes(GetParam()));
}

// /proc/version is listed as 0 bytes but holds text: like a file that grew
// after the listing, only the listed size is stored.
TEST_P(FaultsTest, FileLongerThanListedIsStoredAtItsListedSize) {
  if (IsWindowsHost()) GTEST_SKIP() << "links to kernel files are POSIX-only";
  if (!fs::exists("/proc/version") || fs::file_size("/proc/version") != 0) {
    GTEST_SKIP() << "no /proc/version listed as empty here";
  }
  fs::create_directories(Scratch / "data");
  fs::create_symlink("/proc/version", Scratch / "data" / "grown");

  TRunResult run = RunProgram(GetParam().Path, {"out.apk", "data"}, Scratch.Path());
  EXPECT_EQ(run.ExitStatus, 0) << run.Err;
  EXPECT_EQ(run.Out, "grown\n");
  const std::map<std::string, std::string> expected = {{"grown", ""}};
  EXPECT_EQ(ReadArchive(Scratch / "out.apk").Contents, expected);
}

INSTANTIATE_TEST_SUITE_P(Programs, FaultsTest, ::testing::ValuesIn(Programs()), ProgramName);

}  // namespace
}  // namespace arkwell::test
