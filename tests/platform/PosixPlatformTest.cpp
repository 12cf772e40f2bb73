// What only the POSIX host layer has: links resolved in the listing, special
// files refused before and after the open, and errno with its text.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <array>
#include <optional>

#include "platform/Errors.h"
#include "platform/File.h"
#include "platform/Listing.h"
#include "support/TestData.h"
#include "support/TestSupport.h"

namespace arkwell::test {
namespace {

using platform::TDirEntry;
using platform::TFile;
using platform::TOpenFailure;

// An entry describes what it leads to; a dangling link is a file of size 0
// that is not regular, with an unknown id.
TEST(PosixListing, ResolvesLinksAndReportsWhatCannotBeExamined) {
  TScratchDir scratch;
  WriteFile(scratch / "target.txt", "twelve bytes");
  fs::create_directory(scratch / "dir");
  fs::create_symlink("target.txt", scratch / "file-link");
  fs::create_directory_symlink("dir", scratch / "dir-link");
  fs::create_symlink("nowhere", scratch / "dangling");
  ASSERT_EQ(::mkfifo((scratch / "fifo").c_str(), 0600), 0);

  std::map<std::string, TDirEntry> entries = ListDirectory(scratch.Path());
  ASSERT_EQ(entries.size(), 8u);  // with "." and ".."
  const TDirEntry& link = entries["file-link"];
  EXPECT_TRUE(link.IsRegularFile);
  EXPECT_EQ(link.Size, 12u);
  EXPECT_TRUE(link.Id.SameAs(entries["target.txt"].Id));
  EXPECT_TRUE(entries["dir-link"].IsDirectory);
  EXPECT_TRUE(entries["dir-link"].Id.SameAs(entries["dir"].Id));
  const TDirEntry& dangling = entries["dangling"];
  EXPECT_FALSE(dangling.IsRegularFile || dangling.IsDirectory);
  EXPECT_EQ(dangling.Size, 0u);
  EXPECT_FALSE(dangling.Id.Known);
  EXPECT_FALSE(entries["fifo"].IsRegularFile || entries["fifo"].IsDirectory);
}

// A FIFO opened for reading would block until a writer came: it is refused,
// as directories, devices and missing files are.
TEST(PosixFile, OpensForReadOnlyWhatIsARegularFile) {
  TScratchDir scratch;
  WriteFile(scratch / "a.txt", "abc");
  fs::create_directory(scratch / "sub");
  ASSERT_EQ(::mkfifo((scratch / "fifo").c_str(), 0600), 0);
  EXPECT_TRUE(TFile::OpenForRead((scratch / "a.txt").string()));
  for (const std::string refused : {"sub", "fifo", "missing.txt"}) {
    EXPECT_FALSE(TFile::OpenForRead((scratch / refused).string())) << refused;
  }
  EXPECT_FALSE(TFile::OpenForRead("/dev/null")) << "a device is not a file";
  EXPECT_FALSE(TFile::Create((scratch / "missing" / "out.apk").string()));
  EXPECT_FALSE(TFile::Create((scratch / "sub").string()));
}

// A failed create says why, as a failed open does: ENOENT and EISDIR, 2 and
// 21 on Linux.
TEST(PosixFile, FailedCreateCarriesTheErrnoAndItsText) {
  TScratchDir scratch;
  fs::create_directory(scratch / "sub");
  TOpenFailure failure;
  EXPECT_FALSE(TFile::Create((scratch / "missing" / "out.apk").string(), failure));
  EXPECT_EQ(failure.Message(), "No such file or directory (code 2)");
  EXPECT_FALSE(TFile::Create((scratch / "sub").string(), failure));
  EXPECT_EQ(failure.Message(), "Is a directory (code 21)");
}

// A spool has no name anyone could open: nothing is left in its directory,
// while it is open or after.
TEST(PosixFile, AnUnnamedFileLeavesNoEntry) {
  TScratchDir scratch;
  TOpenFailure failure;
  std::optional<TFile> spool = TFile::CreateUnnamed((scratch / "archive.apk").string(), failure);
  ASSERT_TRUE(spool) << failure.Message();
  spool->Write(Bytes("spooled"));
  spool->SeekToStart();
  TBuffer back(7);
  spool->Read(back);
  EXPECT_EQ(back, Bytes("spooled"));
  EXPECT_TRUE(fs::is_empty(scratch.Path()));
  spool->Close();
  EXPECT_TRUE(fs::is_empty(scratch.Path()));
  EXPECT_FALSE(TFile::CreateUnnamed((scratch / "missing" / "a.apk").string(), failure));
  EXPECT_EQ(failure.Message(), "No such file or directory (code 2)");
}

// The error names the operation and the path and carries errno with the C
// library's text for it: EBADF, 9 on Linux, for a write to a file open for
// reading only.
TEST(PosixFile, FailedOperationCarriesTheErrnoAndItsText) {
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
    EXPECT_EQ(error.Code(), 9);
    EXPECT_STREQ(error.what(), ("write \"" + path + "\": Bad file descriptor (code 9)").c_str());
  }
}

}  // namespace
}  // namespace arkwell::test
