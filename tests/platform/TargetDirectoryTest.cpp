// What every host's target directory does alike: making levels and the
// target itself, never replacing what is there unless asked, refusing a target
// that is a file, and writing each file under a temporary name that it gets
// only when placed. The host files beside this one test what only their host
// has (links, FIFOs, share modes, reserved names).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Errors.h"
#include "platform/TargetDirectory.h"
#include "support/TargetDirectorySupport.h"
#include "support/TestSupport.h"

namespace arkwell::test {
namespace {

using platform::TLevelStatus;
using platform::TPlaceStatus;
using platform::TTargetDirectory;

class TargetDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(Target()); }
  fs::path Target() const { return Scratch / "target"; }

  TScratchDir Scratch;
};

TEST_F(TargetDirectoryTest, CreatesMissingLevelsAndWritesTheFile) {
  TTargetDirectory target(Target().string());
  platform::TLevel level = target.Root();
  for (const std::string name : {"top", "mid"}) {
    EXPECT_EQ(target.OpenLevel(level, name).Status, TLevelStatus::Missing) << name;
    platform::TLevelResult made = target.MakeLevel(level, name);
    ASSERT_EQ(made.Status, TLevelStatus::Opened) << name;
    level = made.Level;
  }
  platform::TTemporaryFile file = target.CreateTemporary(level, "file.ext");
  EXPECT_EQ(file.Path(), (Target() / "top" / "mid" / "file.ext").string());
  file.Write(Bytes("hello "));
  file.Write(Bytes("world"));
  file.Close();
  EXPECT_FALSE(fs::exists(Target() / "top" / "mid" / "file.ext"));  // not before it is placed
  EXPECT_EQ(file.Place(false), TPlaceStatus::Placed);
  EXPECT_EQ(ReadFile(Target() / "top" / "mid" / "file.ext"), "hello world");
  EXPECT_TRUE(Temporaries(Target() / "top" / "mid").empty());
}

TEST_F(TargetDirectoryTest, MakesAMissingTargetWithItsParents) {
  const fs::path deep = Scratch / "new" / "deeper" / "target";
  TTargetDirectory target(deep.string());
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_EQ(WriteBelow(target, {"a"}, "").Outcome, TWritten::Placed);
  EXPECT_TRUE(fs::exists(deep / "a"));
}

// What is there already stays, whatever it is. Names that differ only in
// letter case are one name on Windows and two on POSIX hosts; links are made
// by POSIX-only decisions.
TEST_F(TargetDirectoryTest, NeverReplacesAnExistingEntry) {
  fs::create_directories(Scratch / "outside");
  WriteFile(Target() / "old.txt", "old");
  fs::create_directory(Target() / "dir");
  if (!IsWindowsHost()) fs::create_symlink("../outside/made.txt", Target() / "dangling");
  struct TCase {
    std::string Leaf;
    TWritten Outcome;
    bool OnWindows, OnPosix;
  };
  const TCase cases[] = {
      {"old.txt", TWritten::Exists, true, true},
      {"dir", TWritten::Exists, true, true},
      {"dangling", TWritten::Exists, false, true},
      {"OLD.TXT", IsWindowsHost() ? TWritten::Exists : TWritten::Placed, true, true},
  };
  TTargetDirectory target(Target().string());
  for (const TCase& c : cases) {
    if (!(IsWindowsHost() ? c.OnWindows : c.OnPosix)) continue;
    EXPECT_EQ(WriteBelow(target, {c.Leaf}, "new").Outcome, c.Outcome) << c.Leaf;
  }
  EXPECT_EQ(ReadFile(Target() / "old.txt"), "old");
  EXPECT_TRUE(fs::is_empty(Scratch / "outside"));
  EXPECT_TRUE(Temporaries(Target()).empty());
}

TEST_F(TargetDirectoryTest, ATargetThatIsAFileRaisesWithItsPath) {
  WriteFile(Scratch / "plain", "x");
  try {
    TTargetDirectory target((Scratch / "plain").string());
    FAIL() << "no error";
  } catch (const EInOutError& error) {
    EXPECT_NE(std::string(error.what()).find((Scratch / "plain").string()), std::string::npos)
        << error.what();
  }
}

// Until it is placed the file has no name or one no member can have, and a
// temporary that is let go without being placed leaves nothing. Files
// without a name, where the host has them, are taken away here, so that
// the named temporaries are seen.
TEST_F(TargetDirectoryTest, ATemporaryHasItsOwnNameAndGoesUnlessPlaced) {
  const TSimulatedRefusals named({.UnnamedFiles = true});
  TTargetDirectory target(Target().string());
  const platform::TLevel sub = target.MakeLevel(target.Root(), "sub").Level;
  {
    platform::TTemporaryFile file = target.CreateTemporary(sub, "partial.bin");
    file.Write(Bytes("partial"));
    EXPECT_EQ(Temporaries(Target() / "sub").size(), 1u);
    EXPECT_FALSE(fs::exists(Target() / "sub" / "partial.bin"));
  }
  EXPECT_TRUE(fs::is_empty(Target() / "sub"));  // directories made on the way stay
}

// An existing entry is replaced only when asked, and a directory never.
TEST_F(TargetDirectoryTest, PlacingReplacesAFileOnlyWhenAskedAndADirectoryNever) {
  struct TCase {
    bool ExistingIsDirectory;
    bool Replace;
    TWritten Outcome;
  };
  const TCase cases[] = {
      {false, false, TWritten::Exists},
      {false, true, TWritten::Placed},
      {true, false, TWritten::Exists},
      {true, true, TWritten::Directory},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.ExistingIsDirectory ? "directory" : "file") +
                 (c.Replace ? ", replace" : ""));
    TScratchDir scratch;
    if (c.ExistingIsDirectory) {
      WriteFile(scratch / "old" / "inside", "inside");
    } else {
      WriteFile(scratch / "old", "old");
    }
    TTargetDirectory target(scratch.Path().string());
    EXPECT_EQ(WriteBelow(target, {"old"}, "new", c.Replace).Outcome, c.Outcome);
    if (c.ExistingIsDirectory) {
      EXPECT_EQ(ReadFile(scratch / "old" / "inside"), "inside");
    } else {
      EXPECT_EQ(ReadFile(scratch / "old"), c.Replace ? "new" : "old");
    }
    EXPECT_TRUE(Temporaries(scratch.Path()).empty());
  }
}

}  // namespace
}  // namespace arkwell::test
