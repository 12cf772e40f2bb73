// What every host's target directory does alike: making levels and the
// target itself, refusing a target that is a file, and writing each file under
// a temporary name that it gets only when placed. The host files test what
// only their host has (links, FIFOs, share modes, reserved names).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Errors.h"
#include "platform/TargetDirectory.h"
#include "support/TestSupport.h"
#include "unpack/TargetDirectorySupport.h"

namespace arkwell::test {
namespace {

using platform::TLevelStatus;
using platform::TPlaceStatus;
using platform::TTargetDirectory;

class TargetDirectoryCommonTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(Target()); }
  fs::path Target() const { return Scratch / "target"; }

  TScratchDir Scratch;
};

TEST_F(TargetDirectoryCommonTest, CreatesMissingLevelsAndWritesTheFile) {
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

TEST_F(TargetDirectoryCommonTest, MakesAMissingTargetWithItsParents) {
  const fs::path deep = Scratch / "new" / "deeper" / "target";
  TTargetDirectory target(deep.string());
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_EQ(WriteBelow(target, {"a"}, "").Outcome, TWritten::Placed);
  EXPECT_TRUE(fs::exists(deep / "a"));
}

TEST_F(TargetDirectoryCommonTest, ATargetThatIsAFileRaisesWithItsPath) {
  WriteFile(Scratch / "plain", "x");
  try {
    TTargetDirectory target((Scratch / "plain").string());
    FAIL() << "no error";
  } catch (const EInOutError& error) {
    EXPECT_NE(std::string(error.what()).find((Scratch / "plain").string()), std::string::npos)
        << error.what();
  }
}

// Until it is placed the file has only a name no member can have, and a
// temporary that is let go without being placed leaves nothing.
TEST_F(TargetDirectoryCommonTest, ATemporaryHasItsOwnNameAndGoesUnlessPlaced) {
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
TEST_F(TargetDirectoryCommonTest, PlacingReplacesAFileOnlyWhenAskedAndADirectoryNever) {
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
