// Real faults that end a run: exit status 1, the lines so far on standard
// output, one report on standard error, and the archive that was there
// before left as it was, with no temporary beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>

#include "support/ArchiveImage.h"
#include "support/HostFaults.h"
#include "support/KnownImages.h"
#include "support/Programs.h"
#include "support/SampleTrees.h"
#include "support/TestData.h"

namespace arkwell::test {
namespace {

// What a run that fails must leave under the archive's name.
const std::string kPrevious = "the archive of an earlier run";

// A failed run keeps the previous archive byte for byte and removes its
// temporary.
void ExpectPreviousKept(const fs::path& archive) {
  EXPECT_EQ(ReadFile(archive), kPrevious);
  EXPECT_TRUE(TemporariesBelow(archive.parent_path()).empty());
}

class FaultsTest : public ::testing::TestWithParam<TProgram> {
 protected:
  TScratchDir Scratch;
};

TEST_P(FaultsTest, ArchiveOnAFullDeviceEndsWithAnInOutError) {
  if (IsWindowsHost()) GTEST_SKIP() << "/dev/full is a POSIX-only device";
  WriteFile(Scratch / "data" / "a.txt", "abc");
  TRunResult run = RunProgram(GetParam().Path, {"--", "/dev/full", "data"}, Scratch.Path());
  EXPECT_EQ(run.ExitStatus, 1);
  EXPECT_EQ(run.Out, "");
  // ENOSPC is 28 on Linux.
  EXPECT_EQ(run.Err, "EInOutError: write \"/dev/full\": No space left on device (code 28)\n");
  // Written in place: a rename would have replaced the device.
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

TEST_P(FaultsTest, FileSystemFillingMidRunStopsAtTheFailingMemberAndKeepsTheOldArchive) {
  fs::create_directory(Scratch / "small");
  TTmpfsMount mount(Scratch / "small", 64 * 1024);
  if (!mount.Mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  // Four members of 24 KiB that deflate cannot shorten: two fit in 64 KiB
  // after the header, the third does not, whatever the listing order.
  std::set<std::string> names;
  for (const std::string name : {"a.bin", "b.bin", "c.bin", "d.bin"}) {
    WriteFile(Scratch / "data" / name,
              Text(NoiseBytes(24 * 1024, static_cast<unsigned>(names.size()))));
    names.insert(name);
  }
  WriteFile(Scratch / "small" / "out.apk", kPrevious);

  TRunResult run =
      RunProgram(GetParam().Path, {"/compress", "small/out.apk", "data"}, Scratch.Path());
  EXPECT_EQ(run.ExitStatus, 1);
  std::vector<std::string> lines = Lines(run.Out);
  ASSERT_EQ(lines.size(), 3u) << run.Out;
  for (const std::string& line : lines) EXPECT_EQ(names.erase(line), 1u) << line;
  EXPECT_EQ(run.Err, "EInOutError: write \"small/out.apk\": No space left on device (code 28)\n");
  ExpectPreviousKept(Scratch / "small" / "out.apk");
}

TEST_P(FaultsTest, FileOf2GiBEndsWithARangeErrorAfterItsLine) {
  struct TBigFile {
    std::string Name;
    std::string Shown;  // as the line and the report show it
  };
  std::vector<TBigFile> files = {{"big.bin", "big.bin"}};
  // A name that would clear the screen (ESC, and CSI as UTF-8 C2 9B) and fake
  // a second report after a line feed; Windows names hold no control bytes.
  if (!IsWindowsHost()) {
    files.push_back({std::string("big\x1B[2J\xC2\x9B") + "1m\nEInOutError: fake",
                     "big\\x1B[2J\\xC2\\x9B1m\\x0AEInOutError: fake"});
  }
  for (const TBigFile& file : files) {
    SCOPED_TRACE(file.Shown);
    TScratchDir scratch;
    const fs::path data = fs::canonical(scratch.Path()) / "data";
    // Sparse: no data blocks are written.
    WriteFile(data / file.Name, "");
    std::error_code refused;
    fs::resize_file(data / file.Name, std::uint64_t{1} << 31, refused);
    if (refused)
      GTEST_SKIP() << "this file system refuses a 2 GiB sparse file: " << refused.message();
    WriteFile(scratch / "out.apk", kPrevious);

    TRunResult run = RunProgram(GetParam().Path, {"out.apk", "data"}, scratch.Path());
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_EQ(run.Out, file.Shown + "\n");
    EXPECT_TRUE(run.Err.starts_with("ERangeError: ")) << run.Err;
    EXPECT_NE(run.Err.find("\"" + (data / file.Shown).string() + "\""), std::string::npos)
        << run.Err;
    EXPECT_EQ(Lines(run.Err).size(), 1u) << run.Err;
    EXPECT_EQ(run.Err.find_first_of("\x1B\x9B"), std::string::npos) << run.Err;
    ExpectPreviousKept(scratch / "out.apk");
  }
}

TEST_P(FaultsTest, StandardOutputToAClosedPipeIsAnInOutErrorNotASignal) {
  WriteFile(Scratch / "data" / "a.txt", "abc");
  WriteFile(Scratch / "out.apk", kPrevious);
  TRunResult run = RunProgramIntoClosedPipe(GetParam().Path, {"out.apk", "data"}, Scratch.Path());
  EXPECT_EQ(run.ExitStatus, 1);
  EXPECT_TRUE(run.Err.starts_with("EInOutError: write \"standard output\": ")) << run.Err;
  if (IsWindowsHost()) {
    // ERROR_NO_DATA, 232, with the system's text for it.
    EXPECT_TRUE(run.Err.ends_with(" (code 232)\n")) << run.Err;
  } else {
    // EPIPE is 32 on Linux.
    EXPECT_EQ(run.Err, "EInOutError: write \"standard output\": Broken pipe (code 32)\n");
  }
  ExpectPreviousKept(Scratch / "out.apk");
}

// ---- Closed standard streams ----

// A program started with a standard descriptor closed must not let a file it
// opens take that number, or its console lines would land in the file.
struct TClosedCase {
  std::string Name;
  TClosedStreams Closed;
};

const std::vector<TClosedCase>& ClosedCases() {
  static const std::vector<TClosedCase> cases = {
      {"stdout", {.Out = true}},
      {"stderr", {.Err = true}},
      {"stdout and stderr", {.Out = true, .Err = true}},
      {"all three", {.In = true, .Out = true, .Err = true}},
  };
  return cases;
}

// EBADF is 9 on Linux: a write to a descriptor open only for reading.
const std::string kClosedOutputFault = "write \"standard output\": Bad file descriptor (code 9)";

// Fails the test when a file below root holds one of the console texts.
void ExpectNoConsoleTextInFiles(const fs::path& root, const std::vector<std::string>& texts) {
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (!item.is_regular_file() || item.file_size() > (1u << 20)) continue;  // not the 2 GiB one
    const std::string contents = ReadFile(item.path());
    for (const std::string& text : texts) {
      EXPECT_EQ(contents.find(text), std::string::npos) << text << " in " << item.path();
    }
  }
}

// A tree whose run succeeds and one whose run ends in an error report, so
// that both streams have something to write. Each row ends with exit status
// 0 and an archive that verifies, or with 1 and the previous archive kept.
TEST_P(FaultsTest, ClosedStandardStreamsNeverLeaveConsoleTextInAFile) {
  if (IsWindowsHost()) GTEST_SKIP() << "closed descriptors are POSIX-only";
  for (const bool failing : {false, true}) {
    for (const TClosedCase& row : ClosedCases()) {
      SCOPED_TRACE(row.Name + (failing ? ", run ending in an error" : ", run that succeeds"));
      TScratchDir scratch;
      const std::string member = failing ? "big.bin" : "witness.txt";
      WriteFile(scratch / "data" / member, "contents");
      if (failing) {
        std::error_code refused;
        fs::resize_file(scratch / "data" / member, std::uint64_t{1} << 31, refused);
        if (refused) GTEST_SKIP() << "no 2 GiB sparse file here: " << refused.message();
      }
      WriteFile(scratch / "out.apk", kPrevious);
      TRunResult run = RunProgramWithClosedStreams(GetParam().Path, {"out.apk", "data"},
                                                   scratch.Path(), row.Closed);
      if (!row.Closed.Out) {
        EXPECT_EQ(run.Out, member + "\n");
      }
      if (row.Closed.Out && !row.Closed.Err) {
        EXPECT_EQ(run.Err, "EInOutError: " + kClosedOutputFault + "\n");
      }
      if (!failing && !row.Closed.Out) {
        EXPECT_EQ(run.ExitStatus, 0) << run.Err;
        EXPECT_EQ(RunProgram(ArkwellUnpackPath(), {"/test", "out.apk"}, scratch.Path()).ExitStatus,
                  0);
      } else {
        EXPECT_EQ(run.ExitStatus, 1);
        ExpectPreviousKept(scratch / "out.apk");
      }
      ExpectNoConsoleTextInFiles(scratch.Path(), {member + "\n", "Error: "});
    }
  }
}

// ArkwellUnpack's lines never land in a file it extracts: with standard
// output closed it fails like at any failed console write, and what it did
// extract is intact; with only standard error closed its reports are lost,
// nothing else.
TEST(UnpackFaults, ClosedStandardStreamsNeverLeaveConsoleTextInAFile) {
  if (IsWindowsHost()) GTEST_SKIP() << "closed descriptors are POSIX-only";
  const std::vector<TMemberSpec> members = {
      {"first.txt", "first contents", false, false},
      {"sub\\second.txt", "second contents", true, true},
      {"damaged.txt", "damaged contents", false, false},
  };
  TArchiveParts parts = MakeArchiveParts(TFormatGeneration::Three, members);
  parts.Entries[2].Crc ^= 1;
  const TBuffer archive = JoinArchive(parts);
  const std::map<std::string, std::string> intact = {{"first.txt", "first contents"},
                                                     {"sub\\second.txt", "second contents"}};
  for (const TClosedCase& row : ClosedCases()) {
    SCOPED_TRACE(row.Name);
    TScratchDir scratch;
    WriteFile(scratch / "archive.apk", Text(archive));
    TRunResult run = RunProgramWithClosedStreams(ArkwellUnpackPath(), {"archive.apk", "target"},
                                                 scratch.Path(), row.Closed);
    EXPECT_EQ(run.ExitStatus, 1);
    std::map<std::string, std::string> extracted = TreeContents(scratch / "target");
    if (row.Closed.Out) {
      if (!row.Closed.Err) {
        EXPECT_TRUE(run.Err.starts_with("archive.apk: ")) << run.Err;
        EXPECT_NE(run.Err.find(kClosedOutputFault), std::string::npos) << run.Err;
      }
    } else {
      EXPECT_EQ(run.Out, "first.txt\nsub\\second.txt\n");
      EXPECT_EQ(extracted, intact);
    }
    for (const auto& [name, contents] : extracted) EXPECT_EQ(intact.at(name), contents) << name;
    ExpectNoConsoleTextInFiles(scratch.Path(), {"first.txt\n", "archive.apk: "});
  }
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
  WriteFile(Scratch / "out.apk", kPrevious);

  TRunResult run = RunProgram(GetParam().Path, {"out.apk", "data"}, Scratch.Path());
  EXPECT_EQ(run.ExitStatus, 1);
  EXPECT_EQ(run.Out, "shrunk\n");
  EXPECT_TRUE(run.Err.starts_with("EInOutError: read \"" + link.string() + "\": ")) << run.Err;
  EXPECT_EQ(Lines(run.Err).size(), 1u) << run.Err;
  ExpectPreviousKept(Scratch / "out.apk");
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
