// What every host's target directory does alike: making levels and the
// target itself, never replacing what is there, and refusing a target that
// is a file. The host files beside this one test what only their host has
// (links, FIFOs, share modes, reserved names).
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

class TargetDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(Target()); }
  fs::path Target() const { return Scratch / "target"; }

  TScratchDir Scratch;
};

TEST_F(TargetDirectoryTest, CreatesMissingLevelsAndWritesTheFile) {
  TTargetDirectory target(Target().string());
  const std::vector<std::string> levels{"top", "mid", "file.ext"};
  TCreateResult created = target.CreateNewFile(levels);
  ASSERT_EQ(created.Status, TCreateStatus::Created);
  EXPECT_EQ(created.File->Path(), (Target() / "top" / "mid" / "file.ext").string());
  created.File->Write(Bytes("hello "));
  created.File->Write(Bytes("world"));
  created.File->Close();
  EXPECT_EQ(ReadFile(Target() / "top" / "mid" / "file.ext"), "hello world");
}

TEST_F(TargetDirectoryTest, MakesAMissingTargetWithItsParents) {
  const fs::path deep = Scratch / "new" / "deeper" / "target";
  TTargetDirectory target(deep.string());
  EXPECT_TRUE(fs::is_directory(deep));
  const std::vector<std::string> levels{"a"};
  EXPECT_EQ(target.CreateNewFile(levels).Status, TCreateStatus::Created);
  EXPECT_TRUE(fs::exists(deep / "a"));
}

// What is there already stays, whatever it is. Names that differ only in
// letter case are one name on Windows and two on POSIX hosts; links are made
// by POSIX-only decisions.
TEST_F(TargetDirectoryTest, NeverReplacesAnExistingEntry) {
  WriteFile(Target() / "old.txt", "old");
  fs::create_directory(Target() / "dir");
  if (!IsWindowsHost()) fs::create_symlink("../outside/made.txt", Target() / "dangling");
  fs::create_directories(Scratch / "outside");
  struct TCase {
    std::string Leaf;
    TCreateStatus Status;
    bool OnWindows, OnPosix;
  };
  const TCase cases[] = {
      {"old.txt", TCreateStatus::Exists, true, true},
      {"dir", TCreateStatus::Exists, true, true},
      {"dangling", TCreateStatus::Exists, false, true},
      {"OLD.TXT", IsWindowsHost() ? TCreateStatus::Exists : TCreateStatus::Created, true, true},
  };
  TTargetDirectory target(Target().string());
  for (const TCase& c : cases) {
    if (!(IsWindowsHost() ? c.OnWindows : c.OnPosix)) continue;
    const std::vector<std::string> levels{c.Leaf};
    EXPECT_EQ(target.CreateNewFile(levels).Status, c.Status) << c.Leaf;
  }
  EXPECT_EQ(ReadFile(Target() / "old.txt"), "old");
  EXPECT_TRUE(fs::is_empty(Scratch / "outside"));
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

}  // namespace
}  // namespace arkwell::test
