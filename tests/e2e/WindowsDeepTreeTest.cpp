// Paths longer than the ANSI functions take (MAX_PATH, 260): every level
// below is listed, read and archived all the same, and ArkwellUnpack
// extracts into a target whose path is longer than that.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/ArchiveImage.h"
#include "support/Programs.h"
#include "support/TestData.h"

namespace arkwell::test {
namespace {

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

class WindowsDeepTreeTest : public ::testing::TestWithParam<TProgram> {};

TEST_P(WindowsDeepTreeTest, PathsLongerThanMaxPathAreArchivedWhole) {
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

INSTANTIATE_TEST_SUITE_P(Programs, WindowsDeepTreeTest, ::testing::ValuesIn(Programs()),
                         ProgramName);

// What the file at the "\\?\" form of path holds; empty when it cannot be read.
std::string ReadLong(const std::wstring& path) {
  HANDLE file = ::CreateFileW((L"\\\\?\\" + path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string bytes(4096, '\0');
  DWORD read = 0;
  if (!::ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr)) read = 0;
  ::CloseHandle(file);
  bytes.resize(read);
  return bytes;
}

// A target given by a relative path of 300 characters, members nested below
// it: each is extracted, found there on a second run, and replaced with
// /overwrite.
TEST(LongTarget, ATargetPathOf300CharactersTakesMembersNestedBelowIt) {
  TScratchDir scratch;
  std::string target = "target";
  while (target.size() < 300) target += "\\" + std::string(48, 't');
  target.resize(300);
  const std::vector<TMemberSpec> members = {
      {"a.txt", "top"},
      {"sub\\" + std::string(60, 'm') + "\\b.txt", "nested", true},
      {"sub\\" + std::string(60, 'm') + "\\deeper\\c.txt", "deeper", false, true},
  };
  WriteFile(scratch / "archive.apk", Text(BuildArchiveImage(TFormatGeneration::Three, members)));
  const std::wstring root = fs::absolute(scratch.Path()).wstring() + L"\\";
  std::string names;
  for (const TMemberSpec& member : members) names += member.Name + "\n";

  TRunResult run = RunProgram(ArkwellUnpackPath(), {"archive.apk", target}, scratch.Path());
  EXPECT_EQ(run.ExitStatus, 0) << run.Err;
  EXPECT_EQ(run.Err, "");
  EXPECT_EQ(run.Out, names);
  for (const TMemberSpec& member : members) {
    const fs::path path = fs::path(target) / fs::path(member.Name);
    EXPECT_EQ(ReadLong(root + path.wstring()), member.Contents) << member.Name;
  }

  TRunResult again = RunProgram(ArkwellUnpackPath(), {"archive.apk", target}, scratch.Path());
  EXPECT_EQ(again.ExitStatus, 1);
  EXPECT_EQ(again.Out, "");
  EXPECT_EQ(again.Err,
            "archive.apk: a.txt exists already; not overwritten\n"
            "archive.apk: " +
                members[1].Name +
                " exists already; not overwritten\n"
                "archive.apk: " +
                members[2].Name + " exists already; not overwritten\n");
  TRunResult replaced =
      RunProgram(ArkwellUnpackPath(), {"/overwrite", "archive.apk", target}, scratch.Path());
  EXPECT_EQ(replaced.ExitStatus, 0) << replaced.Err;
  EXPECT_EQ(replaced.Out, names);
  // Paths past MAX_PATH are removed through their "\\?\" form.
  std::error_code ignored;
  fs::remove_all(fs::path(L"\\\\?\\" + root + L"target"), ignored);
}

}  // namespace
}  // namespace arkwell::test
