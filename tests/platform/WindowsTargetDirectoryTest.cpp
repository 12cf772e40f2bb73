// The Windows target directory: below the target only, nothing replaced
// unless asked, never under a name that Windows would take for something
// else, and temporaries that nobody can take over.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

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

class WindowsTargetDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(Target()); }
  fs::path Target() const { return Scratch / "target"; }

  TScratchDir Scratch;
};

TEST_F(WindowsTargetDirectoryTest, PassesNothingButAPlainDirectory) {
  WriteFile(Target() / "file", "a file");
  TTargetDirectory target(Target().string());
  TWriteResult written = WriteBelow(target, {"file", "x.txt"}, "x");
  EXPECT_EQ(written.Outcome, TWritten::Blocked);
  EXPECT_EQ(written.Level, 0u);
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
    TWriteResult written = WriteBelow(target, c.Levels, "x");
    EXPECT_EQ(written.Outcome, TWritten::Reserved) << c.Levels.back();
    EXPECT_EQ(written.Level, c.BlockedLevel) << c.Levels.back();
  }
  for (const auto& item : fs::recursive_directory_iterator(Target())) {
    EXPECT_TRUE(item.is_directory()) << item.path() << " was made";
  }
  for (const std::string plain : {"console", "COM10", "nul_", "a.b.c"}) {
    EXPECT_EQ(WriteBelow(target, {plain}, "x").Outcome, TWritten::Placed) << plain;
  }
}

// While the file is being written nobody can take its name or remove a level
// above it: they are held without delete sharing.
TEST_F(WindowsTargetDirectoryTest, HoldsTheFileAndItsDirectoryInPlace) {
  TTargetDirectory target(Target().string());
  const platform::TLevel sub = target.MakeLevel(target.Root(), "sub").Level;
  std::optional<platform::TTemporaryFile> file;
  file.emplace(target.CreateTemporary(sub, "held.bin"));
  const std::vector<fs::path> held = Temporaries(Target() / "sub");
  ASSERT_EQ(held.size(), 1u);
  WriteFile(Scratch / "other", "someone else's");
  EXPECT_FALSE(::MoveFileExA((Scratch / "other").string().c_str(), held[0].string().c_str(),
                             MOVEFILE_REPLACE_EXISTING));
  EXPECT_FALSE(
      ::MoveFileA((Target() / "sub").string().c_str(), (Scratch / "moved").string().c_str()));
  file.reset();
  EXPECT_FALSE(fs::exists(held[0]));
}

}  // namespace
}  // namespace arkwell::test
