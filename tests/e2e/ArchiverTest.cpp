// End-to-end runs of both programs: small trees under every option
// combination, the messages for refused runs, and what shapes the archive.
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <tuple>

#include "format/Header.h"
#include "support/ArchiverCommandLines.h"
#include "support/Programs.h"
#include "support/SampleTrees.h"

namespace arkwell::test {
namespace {

// compress2 at level 9 deflates with the programs' parameters (window bits 15,
// memory level 8, default strategy), so its stream has the same length.
std::size_t DeflatedLength(const std::string& bytes) {
  uLongf length = compressBound(static_cast<uLong>(bytes.size()));
  std::vector<Bytef> stream(length);
  EXPECT_EQ(compress2(stream.data(), &length, reinterpret_cast<const Bytef*>(bytes.data()),
                      static_cast<uLong>(bytes.size()), 9),
            Z_OK);
  return length;
}

using TTreeRunParam = std::tuple<TSampleTree, TOptions, TProgram>;

class ArchiverTreeTest : public ::testing::TestWithParam<TTreeRunParam> {};

TEST_P(ArchiverTreeTest, ArchivesTheTreeAsTheOptionsAsk) {
  const auto& [tree, options, program] = GetParam();
  TScratchDir scratch;
  tree.Build(scratch / "data");

  TRunResult run =
      RunProgram(program.Path, CommandLine(options, "out.apk", "data"), scratch.Path());
  ASSERT_EQ(run.ExitStatus, 0) << run.Err;
  EXPECT_EQ(run.Err, "");

  TReadArchive archive = ReadArchive(scratch / "out.apk");
  const TAPKEntries& entries = archive.Directory.Entries;
  EXPECT_EQ(run.Out, JoinLines(RecordNames(entries)));
  EXPECT_EQ(archive.Contents, TreeContents(scratch / "data"));

  const TAPKHeader& header = archive.Directory.Header;
  EXPECT_EQ(header.Version, static_cast<std::uint8_t>(program.Generation));
  EXPECT_EQ(archive.Directory.Rules.HeaderLength, program.HeaderLength);
  if (program.Generation == TFormatGeneration::Three) {
    EXPECT_EQ(header.PreStep, 1);
  }
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.front().Offset, program.HeaderLength);

  for (const TAPKEntry& entry : entries) {
    const std::string& original = archive.Contents[entry.Name];
    const bool shorter = DeflatedLength(original) < original.size();
    EXPECT_EQ((entry.Flags & 2) != 0, options.Compress && shorter) << entry.Name;
    EXPECT_EQ((entry.Flags & 1) != 0, options.Scramble) << entry.Name;
  }
}

std::string TreeRunName(const ::testing::TestParamInfo<TTreeRunParam>& info) {
  const auto& [tree, options, program] = info.param;
  return tree.Name + "_" + options.Name + "_" + program.Name;
}

INSTANTIATE_TEST_SUITE_P(Trees, ArchiverTreeTest,
                         ::testing::Combine(::testing::ValuesIn(SampleTrees()),
                                            ::testing::ValuesIn(OptionCombinations()),
                                            ::testing::ValuesIn(Programs())),
                         TreeRunName);

class ArchiverTest : public ::testing::TestWithParam<TProgram> {};

// Every command line of the parser's table: a refused one gives the one usage
// line, exit status 2 and, where it seems to hold an absolute path, the hint
// on standard error, and creates nothing; an accepted one that names out.apk
// and data archives a.txt with the flags its options ask for ("abc" is never
// shorter compressed).
TEST_P(ArchiverTest, CommandLinesOfTheTableRunAsParsed) {
  for (const TArchiverCommandLine& row : ArchiverCommandLines()) {
    if (row.Accepted && (row.Archive != "out.apk" || row.Source != "data")) continue;
    SCOPED_TRACE(row.What);
    TScratchDir scratch;
    WriteFile(scratch / "data" / "a.txt", "abc");
    const auto before = Snapshot(scratch.Path());
    TRunResult run = RunProgram(GetParam().Path, row.Arguments, scratch.Path());
    if (!row.Accepted) {
      EXPECT_EQ(run.ExitStatus, 2);
      EXPECT_EQ(run.Out, "incorrect number of parameters\n");
      EXPECT_EQ(run.Err, row.AbsoluteHint ? "put absolute paths after --: " + GetParam().Name +
                                                " [/compress] [/encrypt] -- <archive> <source "
                                                "directory>\n"
                                          : "");
      EXPECT_EQ(Snapshot(scratch.Path()), before);
      continue;
    }
    EXPECT_EQ(run.ExitStatus, 0);
    EXPECT_EQ(run.Err, "");
    EXPECT_EQ(run.Out, "a.txt\n");
    TReadArchive archive = ReadArchive(scratch / "out.apk");
    ASSERT_EQ(archive.Directory.Entries.size(), 1u);
    EXPECT_EQ(archive.Directory.Entries[0].Flags, row.Scramble ? kFlagScrambled : 0);
  }
}

struct TRefusedPaths {
  std::string Archive;
  std::string Source;
  std::string Message;
};

// No archive is made: exit status 1, so that "Arkwell3 ... || exit" stops.
TEST_P(ArchiverTest, UnusableSourceOrTargetGivesItsMessageAndTouchesNothing) {
  const std::vector<TRefusedPaths> cases = {
      {"out.apk", "missing", "could not access source directory \"missing\""},
      {"out.apk", "./Missing/", "could not access source directory \"./Missing/\""},
      {"out.apk", "DATA", "could not access source directory \"DATA\""},
      {"out.apk", "data/a.txt", "could not access source directory \"data/a.txt\""},
      {"old.apk", "missing", "could not access source directory \"missing\""},
      {"old.apk", "data/a.txt", "could not access source directory \"data/a.txt\""},
      {"nowhere/out.apk", "data", "could not create target archive \"nowhere/out.apk\""},
      {"Somedir", "data", "could not create target archive \"Somedir\""},
      // A path from a script may hold any byte: escaped as progress lines are.
      {"out.apk", "miss\x1B[2J\ning", "could not access source directory \"miss\\x1B[2J\\x0Aing\""},
      {"no\xC2\x9Bwhere/out.apk", "data",
       "could not create target archive \"no\\xC2\\x9Bwhere/out.apk\""},
      // A link is followed: to a missing directory, as a create always did.
      {"dangling.apk", "data", "could not create target archive \"dangling.apk\""},
  };
  for (const TRefusedPaths& refused : cases) {
    // Windows names are case-insensitive: there DATA is the directory data.
    if (IsWindowsHost() && refused.Source == "DATA") continue;
    if (IsWindowsHost() && refused.Archive == "dangling.apk") continue;
    SCOPED_TRACE(refused.Archive + " " + refused.Source);
    TScratchDir scratch;
    WriteFile(scratch / "data" / "a.txt", "abc");
    WriteFile(scratch / "old.apk", "an older file");
    fs::create_directory(scratch / "Somedir");
    if (!IsWindowsHost()) fs::create_symlink("nowhere/out.apk", scratch / "dangling.apk");
    const auto before = Snapshot(scratch.Path());
    TRunResult run = RunProgram(GetParam().Path, {refused.Archive, refused.Source}, scratch.Path());
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_EQ(run.Out, refused.Message + "\n");
    EXPECT_EQ(run.Err, "");
    EXPECT_EQ(Snapshot(scratch.Path()), before);
  }
}

TEST_P(ArchiverTest, PathsKeepTheirLetterCase) {
  TScratchDir scratch;
  WriteFile(scratch / "Data" / "a.txt", "abc");
  TRunResult run = RunProgram(GetParam().Path, {"OUT.APK", "Data"}, scratch.Path());
  EXPECT_EQ(run.ExitStatus, 0);
  EXPECT_EQ(run.Out, "a.txt\n");
  EXPECT_TRUE(fs::exists(scratch / "OUT.APK"));
  // On Windows out.apk names OUT.APK too: its names are case-insensitive.
  if (!IsWindowsHost()) {
    EXPECT_FALSE(fs::exists(scratch / "out.apk"));
  }
  EXPECT_EQ(ReadArchive(scratch / "OUT.APK").Contents, TreeContents(scratch / "Data"));
}

struct TArchiveInTree {
  std::string Name;
  std::string ArchivePath;
  std::function<void(const fs::path& scratch)> Prepare;
};

TEST_P(ArchiverTest, ArchiveInsideItsOwnSourceTreeIsNoMember) {
  const std::vector<TArchiveInTree> cases = {
      {"direct", "data/out.apk", [](const fs::path&) {}},
      {"through a link to the source", "alias/sub/out.apk",
       [](const fs::path& scratch) { fs::create_directory_symlink("data", scratch / "alias"); }},
      // A link inside the tree to the archive that the run replaces.
      {"hard link in the tree", "out.apk",
       [](const fs::path& scratch) {
         WriteFile(scratch / "out.apk", "an older archive");
         fs::create_hard_link(scratch / "out.apk", scratch / "data" / "sub" / "linked.apk");
       }},
      // Both the temporary and the archive it replaces lie in the tree.
      {"replacing an archive in the tree", "data/sub/out.apk",
       [](const fs::path& scratch) { WriteFile(scratch / "data" / "sub" / "out.apk", "older"); }},
  };
  for (const TArchiveInTree& inTree : cases) {
    // Links are made and followed by POSIX-only decisions.
    if (IsWindowsHost() && inTree.Name == "through a link to the source") continue;
    SCOPED_TRACE(inTree.Name);
    TScratchDir scratch;
    WriteFile(scratch / "data" / "a.txt", "abc");
    WriteFile(scratch / "data" / "sub" / "b.txt", "def");
    inTree.Prepare(scratch.Path());
    TRunResult run = RunProgram(GetParam().Path, {inTree.ArchivePath, "data"}, scratch.Path());
    EXPECT_EQ(run.ExitStatus, 0) << run.Err;
    EXPECT_TRUE(TemporariesBelow(scratch.Path()).empty());
    TReadArchive archive = ReadArchive(scratch / inTree.ArchivePath);
    EXPECT_EQ(run.Out, JoinLines(RecordNames(archive.Directory.Entries)));
    const std::map<std::string, std::string> expected = {{"a.txt", "abc"}, {"sub\\b.txt", "def"}};
    EXPECT_EQ(archive.Contents, expected);
  }
}

TEST_P(ArchiverTest, EverySpellingOfTheSourceGivesTheSameArchive) {
  TScratchDir scratch;
  FindSampleTree("MixedData").Build(scratch / "data");
  const std::string absolute = (scratch / "data").string();
  const std::vector<std::vector<std::string>> spellings = {
      {"/compress", "/encrypt", "out.apk", "data"},
      {"/compress", "/encrypt", "out.apk", "data/"},
      {"/compress", "/encrypt", "out.apk", "./data"},
      {"/compress", "/encrypt", "--", "out.apk", absolute},
  };
  std::vector<std::vector<std::uint8_t>> archives;
  for (const std::vector<std::string>& arguments : spellings) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    TRunResult run = RunProgram(GetParam().Path, arguments, scratch.Path());
    EXPECT_EQ(run.ExitStatus, 0) << run.Err;
    archives.push_back(ReadBytes(scratch / "out.apk"));
    EXPECT_EQ(archives.back(), archives.front());
  }
  EXPECT_EQ(ReadArchive(scratch / "out.apk").Contents, TreeContents(scratch / "data"));
}

TEST_P(ArchiverTest, TwoRunsGiveIdenticalArchives) {
  TScratchDir scratch;
  FindSampleTree("MixedData").Build(scratch / "data");
  const std::vector<std::string> arguments = {"/compress", "/encrypt", "out.apk", "data"};
  ASSERT_EQ(RunProgram(GetParam().Path, arguments, scratch.Path()).ExitStatus, 0);
  const std::vector<std::uint8_t> first = ReadBytes(scratch / "out.apk");
  ASSERT_EQ(RunProgram(GetParam().Path, arguments, scratch.Path()).ExitStatus, 0);
  EXPECT_EQ(ReadBytes(scratch / "out.apk"), first);
  EXPECT_TRUE(TemporariesBelow(scratch.Path()).empty());
}

// A rename onto a device would replace the device: it is written in place,
// as a create always did, and nothing is made beside it.
TEST_P(ArchiverTest, DeviceAtTheArchivePathIsWrittenInPlace) {
  TScratchDir scratch;
  WriteFile(scratch / "data" / "a.txt", "abc");
  const std::vector<std::string> arguments =
      IsWindowsHost() ? std::vector<std::string>{"NUL", "data"}
                      : std::vector<std::string>{"--", "/dev/null", "data"};
  TRunResult run = RunProgram(GetParam().Path, arguments, scratch.Path());
  EXPECT_EQ(run.ExitStatus, 0) << run.Err;
  EXPECT_EQ(run.Out, "a.txt\n");
  EXPECT_EQ(run.Err, "");
  EXPECT_TRUE(TemporariesBelow(scratch.Path()).empty());
  if (!IsWindowsHost()) {
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
  }
}

// An empty tree and a tree of only empty directories leave the same archive:
// the header and the stored directory of an empty list.
TEST_P(ArchiverTest, TreeWithoutFilesGivesAnArchiveWithoutRecords) {
  const TProgram& program = GetParam();
  for (bool withEmptyDirectories : {false, true}) {
    SCOPED_TRACE(withEmptyDirectories ? "empty directories" : "empty tree");
    TScratchDir scratch;
    fs::create_directories(scratch / "data");
    if (withEmptyDirectories) fs::create_directories(scratch / "data" / "a" / "b");
    if (withEmptyDirectories) fs::create_directories(scratch / "data" / "c");

    TRunResult run = RunProgram(program.Path, {"/encrypt", "out.apk", "data"}, scratch.Path());
    EXPECT_EQ(run.ExitStatus, 0);
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err, "");

    TReadArchive archive = ReadArchive(scratch / "out.apk");
    EXPECT_TRUE(archive.Directory.Entries.empty());
    EXPECT_EQ(archive.Directory.Header.DirOffset, program.HeaderLength);
    EXPECT_EQ(archive.Directory.Header.DirSize, 0u);
    const std::vector<std::uint8_t> bytes = ReadBytes(scratch / "out.apk");
    const std::vector<std::uint8_t> stored =
        StoredDirectory(bytes, archive.Directory.Header.DirOffset);
    // The zlib stream of no input: header 78 DA (RFC 1950, 32 KiB window,
    // level 9), an empty final fixed block 03 00 (RFC 1951), Adler-32 of
    // nothing, 1.
    const std::vector<std::uint8_t> emptyStream = {0x78, 0xDA, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
    if (program.Generation == TFormatGeneration::Two) {
      // Generation 2 seeds the directory with DirOffset * DirSize = 0, whose
      // keystream is all zeros, so the stream is stored bare.
      EXPECT_EQ(stored, emptyStream);
    } else {
      EXPECT_EQ(stored.size(), emptyStream.size());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, ArchiverTest, ::testing::ValuesIn(Programs()), ProgramName);

}  // namespace
}  // namespace arkwell::test
