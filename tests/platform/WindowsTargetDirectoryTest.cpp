// The Windows target directory: new files only, below the target only, and
// never under a name that Windows would take for something else.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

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

class WindowsTargetDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(Target()); }
  fs::path Target() const { return Scratch / "target"; }

  TScratchDir Scratch;
};

TEST_F(WindowsTargetDirectoryTest, PassesNothingButAPlainDirectory) {
  WriteFile(Target() / "file", "a file");
  TTargetDirectory target(Target().string());
  const std::vector<std::string> levels{"file", "x.txt"};
  TCreateResult created = target.CreateNewFile(levels);
  EXPECT_EQ(created.Status, TCreateStatus::Blocked);
  EXPECT_EQ(created.BlockedLevel, 0u);
  EXPECT_EQ(ReadFile(Target() / "file"), "a file");
}

// Devices answer to their names in every directory, "a:b" is a stream of a,
// wildcards match, and trailing dots and spaces are dropped: none of these
// would be the plain entry below the target that the name asks for.
TEST_F(WindowsTargetDirectoryTest, RefusesLevelsThatWindowsWouldAlter) {
  TTargetDirectory target(Target().string());
  struct TCase {
    std::vector<std::string> Levels;
    std::size_t BlockedLevel;
  };
  const std::vector<TCase> cases = {
      {{"NUL"}, 0},      {{"con.txt"}, 0}, {{"sub", "COM1"}, 1}, {{"lpt9.log"}, 0},
      {{"aux", "x"}, 0}, {{"a:b"}, 0},     {{"x*"}, 0},          {{"what?"}, 0},
      {{"dots..."}, 0},  {{"space "}, 0},  {{"d.", "x"}, 0},
  };
  for (const TCase& c : cases) {
    TCreateResult created = target.CreateNewFile(c.Levels);
    EXPECT_EQ(created.Status, TCreateStatus::Reserved) << c.Levels.back();
    EXPECT_EQ(created.BlockedLevel, c.BlockedLevel) << c.Levels.back();
  }
  for (const auto& item : fs::recursive_directory_iterator(Target())) {
    EXPECT_TRUE(item.is_directory()) << item.path() << " was made";
  }
  for (const std::string plain : {"console", "COM10", "nul_", "a.b.c"}) {
    const std::vector<std::string> levels{plain};
    EXPECT_EQ(target.CreateNewFile(levels).Status, TCreateStatus::Created) << plain;
  }
}

TEST_F(WindowsTargetDirectoryTest, DiscardRemovesTheFileItCreated) {
  TTargetDirectory target(Target().string());
  const std::vector<std::string> levels{"sub", "partial.bin"};
  TCreateResult created = target.CreateNewFile(levels);
  ASSERT_EQ(created.Status, TCreateStatus::Created);
  created.File->Write(Bytes("partial"));
  created.File->Discard();
  EXPECT_FALSE(fs::exists(Target() / "sub" / "partial.bin"));
  EXPECT_TRUE(fs::is_directory(Target() / "sub"));  // directories made on the way stay
}

// While the file is being written nobody can take its name or remove a level
// above it: they are held without delete sharing.
TEST_F(WindowsTargetDirectoryTest, HoldsTheFileAndItsDirectoryInPlace) {
  TTargetDirectory target(Target().string());
  const std::vector<std::string> levels{"sub", "held.bin"};
  TCreateResult created = target.CreateNewFile(levels);
  ASSERT_EQ(created.Status, TCreateStatus::Created);
  WriteFile(Scratch / "other", "someone else's");
  const std::string held = (Target() / "sub" / "held.bin").string();
  EXPECT_FALSE(
      ::MoveFileExA((Scratch / "other").string().c_str(), held.c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_FALSE(
      ::MoveFileA((Target() / "sub").string().c_str(), (Scratch / "moved").string().c_str()));
  created.File->Discard();
  EXPECT_FALSE(fs::exists(held));
}

}  // namespace
}  // namespace arkwell::test
