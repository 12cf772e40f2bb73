/*
 * Runs the parser over two shared tables, command lines it must accept and command lines it must
 * refuse, and compares the settings or the fault text it leaves behind.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/UnpackerCommandLines.h"
#include "unpacker/UnpackerCommandLine.h"

namespace arkwell {
namespace {

TEST(UnpackerCommandLine, TakesOptionsInAnyCaseAndPosition) {
  for (const test::TUnpackerCommandLine& good : test::UnpackerCommandLines()) {
    SCOPED_TRACE(::testing::PrintToString(good.Arguments));
    // Settings and fault start fresh for every row, so a value left by one command line cannot
    // make the next one pass.
    TUnpackerSettings settings;
    std::string fault;
    EXPECT_TRUE(ParseUnpackerCommandLine(good.Arguments, settings, fault)) << fault;
    EXPECT_EQ(fault, "");
    EXPECT_EQ(settings.Mode, good.Mode);
    EXPECT_EQ(settings.ArchivePath, good.Archive);
    EXPECT_EQ(settings.TargetDir, good.Target);
    EXPECT_EQ(settings.Only, good.Only);
    EXPECT_EQ(settings.Overwrite, good.Overwrite);
    EXPECT_EQ(settings.Skip, good.Skip);
    EXPECT_EQ(settings.ListForm, good.ListForm);
  }
}

TEST(UnpackerCommandLine, NamesWhatIsWrong) {
  for (const test::TUnpackerCommandLineFault& bad : test::UnpackerCommandLineFaults()) {
    SCOPED_TRACE(::testing::PrintToString(bad.Arguments));
    TUnpackerSettings settings;
    std::string fault;
    EXPECT_FALSE(ParseUnpackerCommandLine(bad.Arguments, settings, fault));
    // The text must match in full, while the settings of a refused command line are left
    // unchecked.
    EXPECT_EQ(fault, bad.Fault);
  }
}

}  // namespace
}  // namespace arkwell
