// Entries only a Windows host has that the walk cannot add: files that other
// processes hold open without sharing, names that the ANSI code page cannot
// hold. Each gets its progress line and the warning, and the run goes on;
// files held with sharing are added.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "support/Programs.h"

namespace arkwell::test {
namespace {

// A handle held for the test's lifetime, as another program would hold it.
class THeldFile {
 public:
  THeldFile(const fs::path& path, DWORD access, DWORD share)
      : Handle_(::CreateFileA(path.string().c_str(), access, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~THeldFile() {
    if (Held()) ::CloseHandle(Handle_);
  }
  THeldFile(const THeldFile&) = delete;
  THeldFile& operator=(const THeldFile&) = delete;
  bool Held() const { return Handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE Handle_;
};

// The lines of a run in which only the file named locked gets the warning:
// every progress line in the archive's record order, the locked file's line
// where the listing put it, followed by its warning.
void ExpectOneWarningAfter(const std::vector<std::string>& lines, const TAPKEntries& entries,
                           const std::string& locked, const std::string& warning) {
  std::vector<std::string> added;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == locked) {
      ASSERT_LT(i + 1, lines.size());
      EXPECT_EQ(lines[i + 1], warning);
      ++i;
    } else {
      added.push_back(lines[i]);
    }
  }
  EXPECT_EQ(lines.size(), entries.size() + 2);
  EXPECT_EQ(added, RecordNames(entries));
}

class WindowsWarningsTest : public ::testing::TestWithParam<TProgram> {};

// The example of a locked file: a.txt, locked.db held without sharing, and
// sub\e.dat; a.txt is also held open for writing, with sharing, meanwhile.
TEST_P(WindowsWarningsTest, FileHeldWithoutSharingGetsTheWarningAndSharedOnesAreAdded) {
  TScratchDir scratch;
  WriteFile(scratch / "data" / "a.txt", "alpha");
  WriteFile(scratch / "data" / "locked.db", "held by another program");
  WriteFile(scratch / "data" / "sub" / "e.dat", "echo");
  THeldFile exclusive(scratch / "data" / "locked.db", GENERIC_READ | GENERIC_WRITE, 0);
  THeldFile writer(scratch / "data" / "a.txt", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_TRUE(exclusive.Held() && writer.Held());

  TRunResult run = RunProgram(GetParam().Path, {"/compress", "out.apk", "data"}, scratch.Path());
  EXPECT_EQ(run.ExitStatus, 3);
  EXPECT_EQ(run.Err, "1 files and 0 directories could not be added\n");
  TReadArchive archive = ReadArchive(scratch / "out.apk");
  const std::string warning =
      "Warning: Could not add \"" + (scratch.Path() / "data" / "locked.db").string() + "\"";
  ExpectOneWarningAfter(Lines(run.Out), archive.Directory.Entries, "locked.db", warning);
  std::map<std::string, std::string> expected = {{"a.txt", "alpha"}, {"sub\\e.dat", "echo"}};
  EXPECT_EQ(archive.Contents, expected);
}

// A CJK ideograph is in no single-byte code page, not even as a best-fit
// look-alike: the ANSI functions report it as "?", under which no file can be
// opened.
TEST_P(WindowsWarningsTest, NameOutsideTheCodePageGetsItsLineAndTheWarning) {
  if (::GetACP() == CP_UTF8) GTEST_SKIP() << "the ANSI code page is UTF-8 and holds every name";
  TScratchDir scratch;
  WriteFile(scratch / "data" / "plain.txt", "plain");
  WriteFile(scratch / "data" / fs::path(L"\u4E2Dmega.txt"), "omega");

  TRunResult run = RunProgram(GetParam().Path, {"out.apk", "data"}, scratch.Path());
  EXPECT_EQ(run.ExitStatus, 3);
  EXPECT_EQ(run.Err, "1 files and 0 directories could not be added\n");
  TReadArchive archive = ReadArchive(scratch / "out.apk");
  const std::string warning =
      "Warning: Could not add \"" + (scratch.Path() / "data").string() + "\\?mega.txt\"";
  ExpectOneWarningAfter(Lines(run.Out), archive.Directory.Entries, "?mega.txt", warning);
  std::map<std::string, std::string> expected = {{"plain.txt", "plain"}};
  EXPECT_EQ(archive.Contents, expected);
}

INSTANTIATE_TEST_SUITE_P(Programs, WindowsWarningsTest, ::testing::ValuesIn(Programs()),
                         ProgramName);

}  // namespace
}  // namespace arkwell::test
