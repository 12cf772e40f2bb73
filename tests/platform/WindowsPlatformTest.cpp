// What only the Windows host layer has: hidden and system files listed,
// share modes, devices that open like files, drive paths, the system's
// error texts and the ANSI code page's case rule.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <set>

#include "platform/Errors.h"
#include "platform/File.h"
#include "platform/HostNames.h"
#include "platform/Listing.h"
#include "support/TestSupport.h"

namespace arkwell::test {
namespace {

using platform::TDirEntry;
using platform::TFile;

TEST(WindowsListing, ReportsEveryEntryWithItsSizeAndKind) {
  TScratchDir scratch;
  WriteFile(scratch / "README", "no dot");
  WriteFile(scratch / "hidden.txt", "hidden");
  WriteFile(scratch / "system.bin", "system file");
  WriteFile(scratch / "Long name with spaces.text", "long");
  fs::create_directory(scratch / "sub");
  ASSERT_TRUE(
      ::SetFileAttributesA((scratch / "hidden.txt").string().c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(::SetFileAttributesA((scratch / "system.bin").string().c_str(),
                                   FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY));

  std::map<std::string, TDirEntry> entries = ListDirectory(scratch.Path());
  std::set<std::string> names;
  for (const auto& [name, entry] : entries) names.insert(name);
  EXPECT_EQ(names, (std::set<std::string>{".", "..", "Long name with spaces.text", "README",
                                          "hidden.txt", "sub", "system.bin"}));
  EXPECT_EQ(entries["README"].Size, 6u);
  EXPECT_EQ(entries["system.bin"].Size, 11u);
  EXPECT_FALSE(entries["system.bin"].IsDirectory);
  EXPECT_TRUE(entries["sub"].IsDirectory);
  EXPECT_TRUE(entries["README"].Id.Known);
  EXPECT_FALSE(entries["README"].Id.SameAs(entries["hidden.txt"].Id));
  ::SetFileAttributesA((scratch / "system.bin").string().c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(WindowsFile, OpensForReadOnlyWhatIsAFileOnDisk) {
  TScratchDir scratch;
  WriteFile(scratch / "a.txt", "abc");
  fs::create_directory(scratch / "sub");
  EXPECT_TRUE(TFile::OpenForRead((scratch / "a.txt").string()));
  EXPECT_FALSE(TFile::OpenForRead((scratch / "sub").string()));
  EXPECT_FALSE(TFile::OpenForRead((scratch / "missing.txt").string()));
  EXPECT_FALSE(TFile::OpenForRead("NUL")) << "a device is not a file";
  EXPECT_FALSE(TFile::Create((scratch / "missing" / "out.apk").string()));
  EXPECT_FALSE(TFile::Create((scratch / "sub").string()));
}

// The archive may be read by others while it grows, and a source file may be
// written by others while it is read.
TEST(WindowsFile, OpensLettingOthersReadAndWrite) {
  TScratchDir scratch;
  const std::string path = (scratch / "out.apk").string();
  std::optional<TFile> archive = TFile::Create(path);
  ASSERT_TRUE(archive);
  std::optional<TFile> reader = TFile::OpenForRead(path);
  EXPECT_TRUE(reader);
  HANDLE writer = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(writer, INVALID_HANDLE_VALUE);
  if (writer != INVALID_HANDLE_VALUE) ::CloseHandle(writer);
}

TEST(WindowsFile, HeldWithoutSharingCannotBeOpened) {
  TScratchDir scratch;
  WriteFile(scratch / "locked.db", "locked");
  const std::string path = (scratch / "locked.db").string();
  HANDLE holder = ::CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(TFile::OpenForRead(path));
  ::CloseHandle(holder);
  EXPECT_TRUE(TFile::OpenForRead(path));
}

// The error names the operation and the path and carries the Windows code
// with the system's message for it, on one line.
TEST(WindowsFile, FailedOperationCarriesTheWindowsCodeAndMessage) {
  TScratchDir scratch;
  WriteFile(scratch / "a.txt", "abc");
  const std::string path = (scratch / "a.txt").string();
  std::optional<TFile> file = TFile::OpenForRead(path);
  ASSERT_TRUE(file);
  const std::array<std::uint8_t, 1> byte = {0};
  try {
    file->Write(byte);
    ADD_FAILURE() << "no error for a write to a file open for reading";
  } catch (const EInOutError& error) {
    const std::string message = error.what();
    EXPECT_EQ(error.Code(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(message.starts_with("write \"" + path + "\": ")) << message;
    EXPECT_TRUE(message.ends_with(" (code 5)")) << message;
    EXPECT_GT(message.size(), ("write \"" + path + "\":  (code 5)").size()) << "no system text";
    EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos) << message;
  }
}

// Restores the current directory that a test changes.
class TCurrentDirectory {
 public:
  explicit TCurrentDirectory(const fs::path& path) : Kept_(fs::current_path()) {
    fs::current_path(path);
  }
  ~TCurrentDirectory() { fs::current_path(Kept_); }

 private:
  fs::path Kept_;
};

TEST(WindowsPaths, AbsoluteDirectoryPathEndsWithOneBackslash) {
  TScratchDir scratch;
  fs::create_directory(scratch / "data");
  TCurrentDirectory inScratch(scratch.Path());
  const std::string data = ListingPath(scratch / "data");
  struct TCase {
    std::string Typed;
    std::string Absolute;
  };
  const std::vector<TCase> cases = {
      {"data", data},    {"data\\", data},    {"data/", data},
      {".\\data", data}, {"data\\.\\", data}, {"sub\\..\\data", data},
      {data, data},      {"C:\\", "C:\\"},    {"C:\\Windows", "C:\\Windows\\"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(platform::AbsoluteDirectoryPath(c.Typed), c.Absolute) << c.Typed;
  }
}

TEST(WindowsPaths, ExistingDirectoryIsNeitherAFileNorMissing) {
  TScratchDir scratch;
  WriteFile(scratch / "a.txt", "abc");
  EXPECT_TRUE(platform::IsExistingDirectory(scratch.Path().string()));
  EXPECT_TRUE(platform::IsExistingDirectory(ListingPath(scratch.Path())));
  EXPECT_FALSE(platform::IsExistingDirectory((scratch / "a.txt").string()));
  EXPECT_FALSE(platform::IsExistingDirectory((scratch / "missing").string()));
  EXPECT_EQ(platform::PathSeparator(), '\\');
}

// Names compare as the system compares them: by the ANSI code page's case
// rule, letters beyond ASCII included. In code page 1252 0xE9 is e acute and
// 0xC9 its capital, 0xE0 a grave and 0xC0 its capital.
TEST(WindowsNames, FoldNameCaseUpperCasesByTheAnsiCodePage) {
  if (::GetACP() != 1252) GTEST_SKIP() << "the ANSI code page is " << ::GetACP() << ", not 1252";
  std::string name = "sub\\caf\xE9 \xE0*?.txt";
  platform::FoldNameCase(name);
  EXPECT_EQ(name, "SUB\\CAF\xC9 \xC0*?.TXT");
}

}  // namespace
}  // namespace arkwell::test
