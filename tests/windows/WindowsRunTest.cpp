// Windows-only runs of the archivers: files that other processes hold open,
// with and without sharing, names that the ANSI code page cannot hold, and
// real faults that a Windows host can set up.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "e2e/E2eSupport.h"
#include "support/ProcessWindows.h"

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

class WindowsRunTest : public ::testing::TestWithParam<TProgram> {};

// The example of a locked file: a.txt, locked.db held without sharing, and
// sub\e.dat; a.txt is also held open for writing, with sharing, meanwhile.
TEST_P(WindowsRunTest, FileHeldWithoutSharingGetsTheWarningAndSharedOnesAreAdded) {
  TScratchDir scratch;
  WriteFile(scratch / "data" / "a.txt", "alpha");
  WriteFile(scratch / "data" / "locked.db", "held by another program");
  WriteFile(scratch / "data" / "sub" / "e.dat", "echo");
  THeldFile exclusive(scratch / "data" / "locked.db", GENERIC_READ | GENERIC_WRITE, 0);
  THeldFile writer(scratch / "data" / "a.txt", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_TRUE(exclusive.Held() && writer.Held());

  TRunResult run = RunProgram(GetParam().Path, {"/compress", "out.apk", "data"}, scratch.Path());
  EXPECT_EQ(run.ExitStatus, 0);
  EXPECT_EQ(run.Err, "");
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
TEST_P(WindowsRunTest, NameOutsideTheCodePageGetsItsLineAndTheWarning) {
  if (::GetACP() == CP_UTF8) GTEST_SKIP() << "the ANSI code page is UTF-8 and holds every name";
  TScratchDir scratch;
  WriteFile(scratch / "data" / "plain.txt", "plain");
  WriteFile(scratch / "data" / fs::path(L"\u4E2Dmega.txt"), "omega");

  TRunResult run = RunProgram(GetParam().Path, {"out.apk", "data"}, scratch.Path());
  EXPECT_EQ(run.ExitStatus, 0);
  TReadArchive archive = ReadArchive(scratch / "out.apk");
  const std::string warning =
      "Warning: Could not add \"" + (scratch.Path() / "data").string() + "\\?mega.txt\"";
  ExpectOneWarningAfter(Lines(run.Out), archive.Directory.Entries, "?mega.txt", warning);
  std::map<std::string, std::string> expected = {{"plain.txt", "plain"}};
  EXPECT_EQ(archive.Contents, expected);
}

// A chain of directories below root, each level named level, made through
// the "\\?\" form of their paths, which lifts the MAX_PATH limit; each level
// holds the file f. Removed again, deepest first, when the object goes.
class TLongChain {
 public:
  TLongChain(const fs::path& root, std::size_t depth, const std::wstring& level) {
    std::wstring path = L"\\\\?\\" + fs::absolute(root).wstring();
    std::string storedPrefix;
    for (std::size_t k = 0; k < depth; ++k) {
      path += L"\\" + level;
      if (!::CreateDirectoryW(path.c_str(), nullptr)) ADD_FAILURE() << "cannot make level " << k;
      Directories_.push_back(path);
      storedPrefix += (k == 0 ? "" : "\\") + HostName(level);
      const std::string bytes = "level " + std::to_string(k);
      Files_.push_back(path + L"\\f");
      HANDLE file = ::CreateFileW(Files_.back().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
      DWORD written = 0;
      if (file == INVALID_HANDLE_VALUE ||
          !::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
        ADD_FAILURE() << "cannot write level " << k;
      }
      ::CloseHandle(file);
      Expected[storedPrefix + "\\f"] = bytes;
    }
  }
  ~TLongChain() {
    for (const std::wstring& file : Files_) ::DeleteFileW(file.c_str());
    for (auto at = Directories_.rbegin(); at != Directories_.rend(); ++at) {
      ::RemoveDirectoryW(at->c_str());
    }
  }
  TLongChain(const TLongChain&) = delete;
  TLongChain& operator=(const TLongChain&) = delete;

  std::map<std::string, std::string> Expected;  // by stored name

 private:
  std::vector<std::wstring> Directories_;
  std::vector<std::wstring> Files_;
};

// The ANSI functions stop at MAX_PATH (260): the levels beyond it are listed
// and read all the same.
TEST_P(WindowsRunTest, PathsLongerThanMaxPathAreArchivedWhole) {
  TScratchDir scratch;
  fs::create_directory(scratch / "data");
  // Six levels of 100 characters: the paths pass MAX_PATH at the third.
  TLongChain chain(scratch / "data", 6, std::wstring(100, L'n'));

  TRunResult run = RunProgram(GetParam().Path, {"/compress", "out.apk", "data"}, scratch.Path());
  EXPECT_EQ(run.ExitStatus, 0) << run.Err;
  EXPECT_EQ(run.Err, "");
  TReadArchive archive = ReadArchive(scratch / "out.apk");
  EXPECT_EQ(run.Out, JoinLines(RecordNames(archive.Directory.Entries)));
  EXPECT_EQ(archive.Contents, chain.Expected);
}

// The first bytes of the archive, as long as a header.
std::vector<std::uint8_t> HeaderLeft(const fs::path& archive, const TProgram& program) {
  std::vector<std::uint8_t> bytes = ReadBytes(archive);
  bytes.resize(std::min(bytes.size(), program.HeaderLength));
  return bytes;
}

TEST_P(WindowsRunTest, StandardOutputToAClosedPipeIsAnInOutError) {
  TScratchDir scratch;
  WriteFile(scratch / "data" / "a.txt", "abc");
  TRunResult run = RunProgramIntoClosedPipe(GetParam().Path, {"out.apk", "data"}, scratch.Path());
  EXPECT_EQ(run.ExitStatus, 1);
  EXPECT_TRUE(run.Err.starts_with("EInOutError: write \"standard output\": ")) << run.Err;
  EXPECT_TRUE(run.Err.ends_with(" (code " + std::to_string(ERROR_NO_DATA) + ")\n")) << run.Err;
  EXPECT_EQ(HeaderLeft(scratch / "out.apk", GetParam()), PlaceholderBytes(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Programs, WindowsRunTest, ::testing::ValuesIn(Programs()),
                         [](const auto& info) { return info.param.Name; });

}  // namespace
}  // namespace arkwell::test
