// The POSIX target directory: links, FIFOs and files in the way, replacing a
// link itself, a clean-up that removes only the file it made, and every way
// of naming a file that the file systems leave.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
  const TSimulatedRefusals named({.UnnamedFiles = true});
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

// Whether the file system of directory makes files without a name.
bool HasUnnamedFiles(const fs::path& directory) {
  const int fd = ::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Each way a file gets its name: unnamed and linked (ext4, tmpfs); named and
// renamed without replacing; named and linked where a rename cannot refuse
// to replace; named and renamed once the name is found free where links are
// refused too (FAT); an unnamed file whose link is refused, copied into a
// named one. Each makes new names, refuses taken ones unless replacing,
// replaces a link itself, and leaves no temporary.
TEST_F(PosixTargetDirectoryTest, EveryWayOfNamingPlacesNewFilesAndKeepsTakenNames) {
  struct TCase {
    std::string Name;
    platform::TFileSystemRefusals Refusals;
  };
  const TCase cases[] = {
      {"what the file system has", {}},
      {"named, renamed without replacing", {.UnnamedFiles = true}},
      {"named, linked", {.UnnamedFiles = true, .ExclusiveRename = true}},
      {"named, found free and renamed", {true, true, true}},
      {"unnamed, links refused", {.Links = true}},
      {"unnamed, neither links nor renames without replacing",
       {.ExclusiveRename = true, .Links = true}},
  };
  const bool unnamedHere = HasUnnamedFiles(Target());
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TSimulatedRefusals refusals(c.Refusals);
    TScratchDir scratch;
    WriteFile(scratch / "outside" / "victim", "outside's");
    WriteFile(scratch / "target" / "old.txt", "old");
    fs::create_symlink("../outside/victim", scratch / "target" / "link");
    TTargetDirectory target((scratch / "target").string());
    {
      platform::TTemporaryFile file = target.CreateTemporary(target.Root(), "unplaced");
      file.Write(Bytes("partial"));
      const bool unnamed = unnamedHere && !c.Refusals.UnnamedFiles;
      EXPECT_EQ(Temporaries(scratch / "target").size(), unnamed ? 0u : 1u);
    }
    EXPECT_EQ(WriteBelow(target, {"sub", "new.txt"}, "new").Outcome, TWritten::Placed);
    EXPECT_EQ(WriteBelow(target, {"old.txt"}, "not written").Outcome, TWritten::Exists);
    EXPECT_EQ(WriteBelow(target, {"link"}, "not written").Outcome, TWritten::Exists);
    EXPECT_EQ(ReadFile(scratch / "target" / "old.txt"), "old");
    EXPECT_EQ(WriteBelow(target, {"old.txt"}, "replaced", true).Outcome, TWritten::Placed);
    EXPECT_EQ(WriteBelow(target, {"link"}, "replaced", true).Outcome, TWritten::Placed);
    EXPECT_EQ(
        Snapshot(scratch / "target"),
        (std::map<std::string, std::string>{
            {"sub", "/"}, {"sub/new.txt", "new"}, {"old.txt", "replaced"}, {"link", "replaced"}}));
    EXPECT_EQ(ReadFile(scratch / "outside" / "victim"), "outside's");
  }
}

// Names a case-insensitive mount could take for one hash alike, and a name
// hashed a piece at a time hashes as it does whole.
TEST(AliasHash, FoldsAsciiCaseAndTakesANameInPieces) {
  EXPECT_EQ(platform::AliasHash("Sub\\READ.me"), platform::AliasHash("sub\\read.ME"));
  EXPECT_NE(platform::AliasHash("sub\\a"), platform::AliasHash("sub\\b"));
  EXPECT_NE(platform::AliasHash("caf\xC3\xA9"), platform::AliasHash("caf\xC3\x89"));  // not ASCII
  const std::string whole = "top\\Mid\\leaf.txt";
  for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
    EXPECT_EQ(
        platform::AliasHashAfter(platform::AliasHash(whole.substr(0, cut)), whole.substr(cut)),
        platform::AliasHash(whole))
        << cut;
  }
}

TEST_F(PosixTargetDirectoryTest, FollowsALinkThatTheUserNamedAsTarget) {
  fs::create_directory_symlink("outside", Scratch / "chosen");
  TTargetDirectory target((Scratch / "chosen").string());
  EXPECT_EQ(WriteBelow(target, {"a"}, "").Outcome, TWritten::Placed);
  EXPECT_TRUE(fs::exists(Scratch / "outside" / "a"));
}

}  // namespace
}  // namespace arkwell::test
