// Paths longer than the ANSI functions take (MAX_PATH, 260): every level
// below is listed, read and archived all the same.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/Programs.h"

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

}  // namespace
}  // namespace arkwell::test
