// The same trees and options through Arkwell2 and Arkwell3: the records agree
// but for positions one byte further in generation 3, and only the scrambled
// bytes differ.
#include <gtest/gtest.h>

#include <tuple>

#include "support/Programs.h"
#include "support/SampleTrees.h"

namespace arkwell::test {
namespace {

// Each case archives one sample tree under one set of options with the two programs, then loads
// both archives twice over, as raw bytes and as parsed directories with contents. ArchiveWithBoth
// does the runs and sorts the results by generation. One test then compares the parsed records
// field by field, the other the stored bytes that those records point at. Entries are paired by
// index, so both tests need the two programs to list the tree in the same order.
struct TGenerations {
  std::vector<std::uint8_t> Bytes2, Bytes3;
  TReadArchive Archive2, Archive3;
};

using TGenerationsParam = std::tuple<TSampleTree, TOptions>;

class GenerationsTest : public ::testing::TestWithParam<TGenerationsParam> {
 protected:
  // Archives one tree with both programs; both meet its files in the same
  // order, since they list the same unchanged directories.
  TGenerations ArchiveWithBoth() {
    const auto& [tree, options] = GetParam();
    tree.Build(Scratch / "data");
    TGenerations result;
    for (const TProgram& program : Programs()) {
      // The archive goes beside data and not into it, so the second run does not pick up the first
      // one's archive as a member.
      const std::string archive = program.Name + ".apk";
      TRunResult run =
          RunProgram(program.Path, CommandLine(options, archive, "data"), Scratch.Path());
      // A fatal ASSERT cannot be used in a function that returns a value, so a failed run is
      // recorded here and the reading goes on.
      EXPECT_EQ(run.ExitStatus, 0) << program.Name << ": " << run.Err;
      (program.Generation == TFormatGeneration::Two ? result.Bytes2 : result.Bytes3) =
          ReadBytes(Scratch / archive);
      (program.Generation == TFormatGeneration::Two ? result.Archive2 : result.Archive3) =
          ReadArchive(Scratch / archive);
    }
    return result;
  }

  TScratchDir Scratch;
};

TEST_P(GenerationsTest, RecordsAgreeAndPositionsAreOneFurther) {
  TGenerations both = ArchiveWithBoth();
  const TArchiveDirectory& two = both.Archive2.Directory;
  const TArchiveDirectory& three = both.Archive3.Directory;

  EXPECT_EQ(three.Header.Version, 3);
  EXPECT_EQ(three.Header.PreStep, 1);
  EXPECT_EQ(three.Rules.HeaderLength, 13u);
  EXPECT_EQ(three.Header.DirSize, two.Header.DirSize);
  // A directory at position 100 in generation 2 must be at 101 in generation 3, while its size
  // stays the same.
  EXPECT_EQ(three.Header.DirOffset, two.Header.DirOffset + 1);
  // Fatal, because the loop below indexes both lists with the length of the first.
  ASSERT_EQ(three.Entries.size(), two.Entries.size());
  for (std::size_t i = 0; i < two.Entries.size(); ++i) {
    const TAPKEntry& a = two.Entries[i];
    const TAPKEntry& b = three.Entries[i];
    SCOPED_TRACE(a.Name);
    EXPECT_EQ(b.Name, a.Name);
    EXPECT_EQ(b.Offset, a.Offset + 1);
    EXPECT_EQ(b.StoredSize, a.StoredSize);
    EXPECT_EQ(b.Flags, a.Flags);
    EXPECT_EQ(b.OriginalSize, a.OriginalSize);
    EXPECT_EQ(b.Crc, a.Crc);
    EXPECT_EQ(b.Reserved, a.Reserved);
  }
  EXPECT_EQ(both.Archive3.Contents, both.Archive2.Contents);
}

TEST_P(GenerationsTest, OnlyScrambledBytesDiffer) {
  TGenerations both = ArchiveWithBoth();
  const TAPKEntries& two = both.Archive2.Directory.Entries;
  const TAPKEntries& three = both.Archive3.Directory.Entries;
  ASSERT_EQ(three.size(), two.size());
  for (std::size_t i = 0; i < two.size(); ++i) {
    SCOPED_TRACE(two[i].Name);
    const std::vector<std::uint8_t> stored2 = StoredBytes(both.Bytes2, two[i]);
    const std::vector<std::uint8_t> stored3 = StoredBytes(both.Bytes3, three[i]);
    // Bit 0 of Flags marks a scrambled member. Without it the stored bytes must be equal; with it
    // they must differ, except for an empty member, which has no bytes that could.
    if ((two[i].Flags & 1) == 0) {
      EXPECT_EQ(stored3, stored2);
    } else if (!stored2.empty()) {
      EXPECT_NE(stored3, stored2);
    }
  }
  // Checked under every option set, since no flag is consulted for the directory. Each one is cut
  // out at the offset in its own header because the two lie one byte apart.
  EXPECT_NE(StoredDirectory(both.Bytes3, both.Archive3.Directory.Header.DirOffset),
            StoredDirectory(both.Bytes2, both.Archive2.Directory.Header.DirOffset));
}

std::string GenerationsName(const ::testing::TestParamInfo<TGenerationsParam>& info) {
  const auto& [tree, options] = info.param;
  return tree.Name + "_" + options.Name;
}

INSTANTIATE_TEST_SUITE_P(Trees, GenerationsTest,
                         ::testing::Combine(::testing::ValuesIn(SampleTrees()),
                                            ::testing::ValuesIn(OptionCombinations())),
                         GenerationsName);

}  // namespace
}  // namespace arkwell::test
