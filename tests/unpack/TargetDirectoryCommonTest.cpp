// What every host's target directory does alike: making levels and the
// target itself, and refusing a target that is a file. The host files test
// what only their host has (links, FIFOs, share modes, reserved names).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Errors.h"
#include "platform/TargetDirectory.h"
#include "support/TestSupport.h"

namespace arkwell::test {
namespace {

using platform::TCreateResult;
using platform::TCreateStatus;
using platform::TTargetDirectory;

std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class TargetDirectoryCommonTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(Target()); }
  fs::path Target() const { return Scratch / "target"; }

  TScratchDir Scratch;
};

TEST_F(TargetDirectoryCommonTest, CreatesMissingLevelsAndWritesTheFile) {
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

TEST_F(TargetDirectoryCommonTest, MakesAMissingTargetWithItsParents) {
  const fs::path deep = Scratch / "new" / "deeper" / "target";
  TTargetDirectory target(deep.string());
  EXPECT_TRUE(fs::is_directory(deep));
  const std::vector<std::string> levels{"a"};
  EXPECT_EQ(target.CreateNewFile(levels).Status, TCreateStatus::Created);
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

}  // namespace
}  // namespace arkwell::test
