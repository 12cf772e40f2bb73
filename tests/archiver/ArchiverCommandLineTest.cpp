/*
 * Holds the parser, without starting a program, to the same table of command lines that the
 * end-to-end archiver test draws its runs from.
 */
#include <gtest/gtest.h>

#include "archiver/ArchiverCommandLine.h"
#include "support/ArchiverCommandLines.h"

namespace arkwell {
namespace {

TEST(ParseCommandLine, EveryRowOfTheTable) {
  for (const test::TArchiverCommandLine& row : test::ArchiverCommandLines()) {
    SCOPED_TRACE(row.What);
    // Fresh for each row, so no option carries over from an earlier one.
    TArchiverSettings settings;
    const bool accepted = ParseCommandLine(row.Arguments, settings);
    EXPECT_EQ(accepted, row.Accepted);
    EXPECT_EQ(NamesAbsolutePathAsOption(row.Arguments), row.AbsoluteHint);
    // EXPECT_EQ does not stop the test, so a wrong verdict also gets here and is skipped.
    if (!accepted || !row.Accepted) continue;
    EXPECT_EQ(settings.CompressEntries, row.Compress);
    EXPECT_EQ(settings.ScrambleEntries, row.Scramble);
    EXPECT_EQ(settings.ArchivePath, row.Archive);
    EXPECT_EQ(settings.SourceDir, row.Source);
  }
}

}  // namespace
}  // namespace arkwell
