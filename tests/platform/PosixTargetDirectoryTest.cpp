// The POSIX target directory: links, FIFOs and files in the way, replacing a
// link itself, and a clean-up that removes only the file it made.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Errors.h"
#include "platform/TargetDirectory.h"
#include "support/TargetDirectorySupport.h"
#include "support/TestSupport.h"

namespace arkwell::test {
namespace {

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
    TWriteResult written = WriteBelow(target, blocked.Levels, "x");
    EXPECT_EQ(written.Outcome, TWritten::Blocked) << blocked.Levels[0];
    EXPECT_EQ(written.Level, blocked.BlockedLevel) << blocked.Levels[0];
  }
  EXPECT_TRUE(OutsideIsEmpty());
}

// Replacing renames over the link itself: what it points to stays as it was.
// A FIFO is not a file to replace.
TEST_F(PosixTargetDirectoryTest, ReplacesALinkItselfAndNeverASpecialFile) {
  WriteFile(Scratch / "outside" / "victim", "outside's");
  fs::create_symlink("../outside/victim", Target() / "link");
  ASSERT_EQ(::mkfifo((Target() / "fifo").c_str(), 0600), 0);
  TTargetDirectory target(Target().string());
  EXPECT_EQ(WriteBelow(target, {"link"}, "new", true).Outcome, TWritten::Placed);
  EXPECT_FALSE(fs::is_symlink(Target() / "link"));
  EXPECT_EQ(ReadFile(Target() / "link"), "new");
  EXPECT_EQ(ReadFile(Scratch / "outside" / "victim"), "outside's");
  EXPECT_EQ(WriteBelow(target, {"fifo"}, "new", true).Outcome, TWritten::Special);
  EXPECT_TRUE(fs::is_fifo(Target() / "fifo"));
  EXPECT_TRUE(Temporaries(Target()).empty());
}

TEST_F(PosixTargetDirectoryTest, TheCleanUpRemovesOnlyTheFileItCreated) {
  TTargetDirectory target(Target().string());
  std::optional<platform::TTemporaryFile> file;
  file.emplace(target.CreateTemporary(target.Root(), "swapped.bin"));
  const std::vector<fs::path> made = Temporaries(Target());
  ASSERT_EQ(made.size(), 1u);
  WriteFile(Scratch / "other", "someone else's");
  fs::rename(Scratch / "other", made[0]);
  file.reset();
  EXPECT_EQ(ReadFile(made[0]), "someone else's");
}

TEST_F(PosixTargetDirectoryTest, FollowsALinkThatTheUserNamedAsTarget) {
  fs::create_directory_symlink("outside", Scratch / "chosen");
  TTargetDirectory target((Scratch / "chosen").string());
  EXPECT_EQ(WriteBelow(target, {"a"}, "").Outcome, TWritten::Placed);
  EXPECT_TRUE(fs::exists(Scratch / "outside" / "a"));
}

}  // namespace
}  // namespace arkwell::test
