// The POSIX target directory: links and FIFOs on the way are never followed
// or opened, and Discard removes nothing that took the file's name.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Errors.h"
#include "platform/TargetDirectory.h"
#include "support/TestData.h"
#include "support/TestSupport.h"

namespace arkwell::test {
namespace {

using platform::TCreateResult;
using platform::TCreateStatus;
using platform::TTargetDirectory;

// A scratch directory with target/ and, beside it, outside/ that nothing may
// reach.
class PosixTargetDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Scratch / "target");
    fs::create_directories(Scratch / "outside");
  }
  fs::path Target() const { return Scratch / "target"; }
  bool OutsideIsEmpty() const { return fs::is_empty(Scratch / "outside"); }

  TScratchDir Scratch;
};

TEST_F(PosixTargetDirectoryTest, NeverFollowsOrPassesAnythingButAPlainDirectory) {
  fs::create_directory_symlink("../outside", Target() / "link");
  WriteFile(Target() / "file", "x");
  ASSERT_EQ(::mkfifo((Target() / "fifo").c_str(), 0600), 0);
  fs::create_directories(Target() / "real");
  fs::create_directory_symlink("../../outside", Target() / "real" / "deeper");
  TTargetDirectory target(Target().string());
  struct TCase {
    std::vector<std::string> Levels;
    std::size_t BlockedLevel;
  };
  const TCase cases[] = {
      {{"link", "x.txt"}, 0},
      {{"file", "x.txt"}, 0},
      {{"fifo", "x.txt"}, 0},  // O_DIRECTORY refuses it without opening, so no hang
      {{"real", "deeper", "x.txt"}, 1},
  };
  for (const TCase& blocked : cases) {
    TCreateResult created = target.CreateNewFile(blocked.Levels);
    EXPECT_EQ(created.Status, TCreateStatus::Blocked) << blocked.Levels[0];
    EXPECT_EQ(created.BlockedLevel, blocked.BlockedLevel) << blocked.Levels[0];
    EXPECT_FALSE(created.File.has_value());
  }
  EXPECT_TRUE(OutsideIsEmpty());
}

TEST_F(PosixTargetDirectoryTest, DiscardRemovesOnlyTheFileItCreated) {
  TTargetDirectory target(Target().string());
  const std::vector<std::string> first{"sub", "partial.bin"};
  TCreateResult created = target.CreateNewFile(first);
  ASSERT_EQ(created.Status, TCreateStatus::Created);
  created.File->Write(Bytes("partial"));
  created.File->Discard();
  EXPECT_FALSE(fs::exists(Target() / "sub" / "partial.bin"));
  EXPECT_TRUE(fs::is_directory(Target() / "sub"));  // directories made on the way stay

  const std::vector<std::string> second{"swapped.bin"};
  TCreateResult swapped = target.CreateNewFile(second);
  ASSERT_EQ(swapped.Status, TCreateStatus::Created);
  WriteFile(Scratch / "other", "someone else's");
  fs::rename(Scratch / "other", Target() / "swapped.bin");
  swapped.File->Discard();
  EXPECT_EQ(ReadFile(Target() / "swapped.bin"), "someone else's");
}

TEST_F(PosixTargetDirectoryTest, FollowsALinkThatTheUserNamedAsTarget) {
  fs::create_directory_symlink("outside", Scratch / "chosen");
  TTargetDirectory target((Scratch / "chosen").string());
  const std::vector<std::string> levels{"a"};
  EXPECT_EQ(target.CreateNewFile(levels).Status, TCreateStatus::Created);
  EXPECT_TRUE(fs::exists(Scratch / "outside" / "a"));
}

}  // namespace
}  // namespace arkwell::test
