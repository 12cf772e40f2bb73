// ArkwellUnpack end to end: the built program run in a scratch directory on
// archives the archivers write and on hostile archives built here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "format/Directory.h"
#include "format/Header.h"
#include "support/ArchiveImage.h"
#include "support/HostileArchives.h"
#include "support/Programs.h"
#include "support/TestData.h"
#include "support/TestSupport.h"
#include "support/UnpackerCommandLines.h"

namespace arkwell::test {
namespace {

constexpr const char* kUsageLine =
    "usage: ArkwellUnpack [/list[:json|:0] | /test | /pipe] [/overwrite | /skip] "
    "[/only:PATTERN]... "
    "[--] <archive> [<target directory>]\n"
    "       ArkwellUnpack /help | /version\n";

// The snapshot of root without what lies below root/inner.
std::map<std::string, std::string> SnapshotOutside(const fs::path& root, const std::string& inner) {
  std::map<std::string, std::string> entries = Snapshot(root);
  std::erase_if(entries, [&](const auto& entry) {
    return entry.first == inner || entry.first.starts_with((fs::path(inner) / "").string());
  });
  return entries;
}

TRunResult Unpack(const std::vector<std::string>& arguments, const fs::path& cwd) {
  return RunProgram(ArkwellUnpackPath(), arguments, cwd);
}

// Several workers where the machine has one core or two.
constexpr unsigned kSeveralWorkers = 5;

// The unpacker on a given number of workers, through the test-only driver.
TRunResult UnpackOn(unsigned workers, std::vector<std::string> arguments, const fs::path& cwd) {
  arguments.insert(arguments.begin(), std::to_string(workers));
  return RunProgram(ARKWELL_UNPACK_DRIVER_PATH, arguments, cwd);
}

void ExpectSameRun(const TRunResult& one, const TRunResult& several) {
  EXPECT_EQ(one.ExitStatus, several.ExitStatus);
  EXPECT_EQ(one.Out, several.Out);
  EXPECT_EQ(one.Err, several.Err);
}

std::string GenerationName(TFormatGeneration generation) {
  return generation == TFormatGeneration::Two ? "generation 2" : "generation 3";
}

// ---- Round trip ----

using TTreeMaker = std::function<void(const fs::path&)>;

void MakeMixedTree(const fs::path& root) {
  WriteFile(root / "a.txt", "abc");
  WriteFile(root / ".hidden", "hidden file");
  WriteFile(root / "sub" / "e.dat", "");
  std::string pattern;
  while (pattern.size() < 200 * 1024)
    pattern += "compressible line " + std::to_string(pattern.size()) + "\n";
  WriteFile(root / "deep" / "er" / "pattern.txt", pattern);  // crosses the 64 KiB buffers
  // Stays raw even with /compress.
  WriteFile(root / "deep" / "noise.bin", Text(NoiseBytes(70 * 1024, 1)));
  WriteFile(root / "caf\xE9 \xFF.txt", "code-page letters in the name");
  fs::create_directories(root / "empty-dir");  // leaves no trace in the archive
}

void MakeEmptyTree(const fs::path& root) {
  fs::create_directories(root);
}

struct TTree {
  std::string Name;
  TTreeMaker Make;
};

TEST(UnpackRoundTrip, EveryArchiveTheArchiversWriteExtractsByteForByte) {
  const TTree trees[] = {{"mixed", MakeMixedTree}, {"empty", MakeEmptyTree}};
  const std::vector<std::string> optionSets[] = {
      {}, {"/compress"}, {"/encrypt"}, {"/compress", "/encrypt"}};
  const std::string archivers[] = {Arkwell2Path(), Arkwell3Path()};
  for (const TTree& tree : trees) {
    TScratchDir scratch;
    tree.Make(scratch / "src");
    const std::map<std::string, std::string> source = TreeContents(scratch / "src");
    int run = 0;
    for (const std::string& archiver : archivers) {
      for (const std::vector<std::string>& options : optionSets) {
        const std::string out = "out" + std::to_string(run++);
        SCOPED_TRACE(tree.Name + " " + archiver + " " + ::testing::PrintToString(options));
        std::vector<std::string> arguments = options;
        arguments.insert(arguments.end(), {out + ".apk", "src"});
        ASSERT_EQ(RunProgram(archiver, arguments, scratch.Path()).ExitStatus, 0);

        TRunResult unpacked = Unpack({out + ".apk", out}, scratch.Path());
        EXPECT_EQ(unpacked.ExitStatus, 0);
        EXPECT_EQ(unpacked.Err, "");
        EXPECT_EQ(TreeContents(scratch / out), source);
        for (unsigned workers : {1u, kSeveralWorkers}) {
          const std::string again = out + "-on-" + std::to_string(workers);
          ExpectSameRun(UnpackOn(workers, {out + ".apk", again}, scratch.Path()), unpacked);
          EXPECT_EQ(Snapshot(scratch / again), Snapshot(scratch / out));
        }
        std::set<std::string> printed;
        for (std::size_t start = 0, end;
             (end = unpacked.Out.find('\n', start)) != std::string::npos; start = end + 1) {
          printed.insert(unpacked.Out.substr(start, end - start));
        }
        std::set<std::string> names;
        for (const auto& [name, contents] : source) names.insert(name);
        EXPECT_EQ(printed, names);

        TRunResult piped = Unpack({"/pipe", out + ".apk"}, scratch.Path());
        EXPECT_EQ(piped.ExitStatus, 0);
        EXPECT_EQ(piped.Err, "");
        std::string members;
        for (const TAPKEntry& entry : ReadArchive(scratch / (out + ".apk")).Directory.Entries) {
          members += source.at(entry.Name);
        }
        EXPECT_EQ(piped.Out, members);
      }
    }
  }
}

TEST(UnpackRoundTrip, ExtractsIntoTheCurrentDirectoryByDefault) {
  TScratchDir scratch;
  WriteFile(scratch / "archive.apk",
            Text(BuildArchiveImage(TFormatGeneration::Three, {{"top\\a.txt", "a", true, true}})));
  fs::create_directories(scratch / "here");
  TRunResult result = Unpack({"../archive.apk"}, scratch / "here");
  EXPECT_EQ(result.ExitStatus, 0) << result.Err;
  EXPECT_EQ(result.Out, "top\\a.txt\n");
  EXPECT_EQ(ReadFile(scratch / "here" / "top" / "a.txt"), "a");
}

// Streaming: a 128 MiB member that compresses to a few hundred KiB extracts
// with an address space far smaller than the member.
TEST(UnpackRoundTrip, MemoryDoesNotGrowWithMemberSize) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
  if (std::system("prlimit --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "prlimit missing";
  TScratchDir scratch;
  const std::string zeros(128u << 20, '\0');
  WriteFile(scratch / "archive.apk",
            Text(BuildArchiveImage(TFormatGeneration::Two, {{"zeros.bin", zeros, true, true}})));
  const std::string limit = "--as=" + std::to_string(64u << 20);
  TRunResult result = RunProgram(ArkwellUnpackPath(), {"archive.apk", "out"}, scratch.Path(),
                                 {"prlimit", limit, "--"});
  EXPECT_EQ(result.ExitStatus, 0) << result.Err;
  EXPECT_EQ(fs::file_size(scratch / "out" / "zeros.bin"), zeros.size());
}

// Directories stay open only within a bound, however many the archive has
// and however deep they go: a low limit on open files is enough. The long
// first member keeps the members after it from being finished meanwhile.
TEST(UnpackRoundTrip, OpenDirectoriesStayBoundedWhateverTheTree) {
  if (std::system("prlimit --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "prlimit missing";
  std::vector<TMemberSpec> members = {{"long", std::string(64 << 20, '\0'), true}};
  std::map<std::string, std::string> expected = {{"long", members[0].Contents}};
  std::string deep;
  for (int i = 0; i < 300; ++i) {
    const std::string wide = "w" + std::to_string(i) + "\\f";
    members.push_back({wide, std::to_string(i)});
    expected[wide] = std::to_string(i);
    deep += "d\\";
  }
  members.push_back({deep + "f", "deep"});
  expected[deep + "f"] = "deep";
  TScratchDir scratch;
  WriteFile(scratch / "archive.apk", Text(BuildArchiveImage(TFormatGeneration::Two, members)));
  TRunResult result = RunProgram(ARKWELL_UNPACK_DRIVER_PATH,
                                 {std::to_string(kSeveralWorkers), "archive.apk", "out"},
                                 scratch.Path(), {"prlimit", "--nofile=128", "--"});
  EXPECT_EQ(result.ExitStatus, 0) << result.Err;
  EXPECT_EQ(TreeContents(scratch / "out"), expected);
}

// ---- Hostile archives ----

std::map<std::string, std::string> GoodContents(const std::set<std::string>& names) {
  std::map<std::string, std::string> contents;
  for (const TMemberSpec& member : GoodMembers()) {
    if (names.contains(member.Name)) contents[member.Name] = member.Contents;
  }
  return contents;
}

const std::set<std::string> kAllGood = {"good.txt", "sub\\b.txt", "c.txt"};

struct THostile {
  std::string Name;
  std::function<TBuffer(TFormatGeneration)> Build;
  int Status;
  // Part of a line of standard error, which begins "archive.apk: "; empty
  // when standard error stays empty.
  std::string Message;
  std::map<std::string, std::string> Target;  // what target/ holds afterwards (TreeContents)
  std::function<void(const fs::path&)> Prepare = {};  // run in the scratch directory first
  std::vector<std::string> Options = {};              // given before the archive
};

std::vector<THostile> HostileCases() {
  const std::string blocked = " is a symbolic link or not a directory";
  auto refusedName = [&](std::string name, std::string shown, std::string fault) {
    return THostile{"name " + shown, Hostile(FirstNamed(name)), 1,
                    "refused member name \"" + shown + "\": " + fault,
                    GoodContents({"sub\\b.txt", "c.txt"})};
  };
  // Every archive the reader refuses: nothing is extracted, or all but the
  // damaged member.
  std::vector<THostile> cases;
  for (const THostileArchive& hostile : HostileArchives()) {
    std::set<std::string> intact;
    if (!hostile.DamagedMember.empty()) {
      intact = kAllGood;
      intact.erase(hostile.DamagedMember);
    }
    cases.push_back({hostile.Name, hostile.Build, 1, hostile.Message, GoodContents(intact)});
  }
  // Names and targets that only extraction refuses.
  const std::vector<THostile> extraction = {
      refusedName("..\\x", "..\\x", "the name has a \".\" or \"..\" level"),
      refusedName("a\\..\\..\\x", "a\\..\\..\\x", "the name has a \".\" or \"..\" level"),
      refusedName("\\x", "\\x", "the name begins at a root"),
      refusedName("a\\\\x", "a\\\\x", "the name has an empty level"),
      refusedName("../../x", "../../x", "a level holds a \"/\""),
      refusedName("x/../../y", "x/../../y", "a level holds a \"/\""),
      refusedName("/tmp/x", "/tmp/x", "a level holds a \"/\""),
      refusedName(".arkwell-partial-1-0", ".arkwell-partial-1-0",
                  "a level begins like the temporary files of an extraction"),
      refusedName("a\\.ARKWELL-Partial-x\\b", "a\\.ARKWELL-Partial-x\\b",
                  "a level begins like the temporary files of an extraction"),
      {"a pre-placed link to a directory outside", Hostile({}), 1,
       "sub\\b.txt not extracted: sub" + blocked, GoodContents({"good.txt", "c.txt"}),
       [](const fs::path& scratch) {
         fs::create_directories(scratch / "target");
         fs::create_directory_symlink("../outside", scratch / "target" / "sub");
       }},
      {"a pre-placed dangling link in place of a member", Hostile({}), 1,
       "good.txt exists already; not overwritten", GoodContents({"sub\\b.txt", "c.txt"}),
       [](const fs::path& scratch) {
         fs::create_directories(scratch / "target");
         fs::create_symlink("../outside/good.txt", scratch / "target" / "good.txt");
       }},
      {"an existing file", Hostile({}), 1, "c.txt exists already; not overwritten",
       [] {
         auto contents = GoodContents({"good.txt", "sub\\b.txt"});
         contents["c.txt"] = "old";
         return contents;
       }(),
       [](const fs::path& scratch) { WriteFile(scratch / "target" / "c.txt", "old"); }},
      // POSIX refuses the name when it is looked up; Windows, whose paths
      // reach past MAX_PATH, when the file is given it.
      {"a level longer than the file system allows", Hostile(FirstNamed(std::string(300, 'n'))), 1,
       std::string(300, 'n') + " not extracted: " +
           (IsWindowsHost()
                ? std::string()
                : "look up \"" + (fs::path("target") / std::string(300, 'n')).string() + "\": "),
       GoodContents({"sub\\b.txt", "c.txt"})},
      {"a member where a directory is needed",
       Hostile(FirstNamed("sub")),
       1,
       "sub\\b.txt not extracted: sub" + blocked,
       {{"sub", "good"}, {"c.txt", std::string(300, 'c')}}},
      {"a long member whose name the next one needs as a directory",
       [](TFormatGeneration generation) {
         // While the long one is written, a worker is free to start the
         // next: it must not make "sub" a directory first.
         return BuildArchiveImage(
             generation, {{"sub", std::string(4 << 20, 's')}, {"sub\\b.txt", "b"}, {"c.txt", "c"}});
       },
       1,
       "sub\\b.txt not extracted: sub" + blocked,
       {{"sub", std::string(4 << 20, 's')}, {"c.txt", "c"}}},
      {"an existing file, with /overwrite",
       Hostile({}),
       0,
       "",
       GoodContents(kAllGood),
       [](const fs::path& scratch) { WriteFile(scratch / "target" / "c.txt", "old"); },
       {"/overwrite"}},
      {"a pre-placed link to a file outside, with /overwrite",
       Hostile({}),
       0,
       "",
       GoodContents(kAllGood),
       [](const fs::path& scratch) {
         WriteFile(scratch / "outside" / "good.txt", "outside's");
         fs::create_directories(scratch / "target");
         fs::create_symlink("../outside/good.txt", scratch / "target" / "good.txt");
       },
       {"/OverWrite"}},
      {"a directory in the way, with /overwrite",
       Hostile({}),
       1,
       "c.txt exists already as a directory; not replaced",
       [] {
         auto contents = GoodContents({"good.txt", "sub\\b.txt"});
         contents["c.txt\\kept"] = "kept";
         return contents;
       }(),
       [](const fs::path& scratch) { WriteFile(scratch / "target" / "c.txt" / "kept", "kept"); },
       {"/overwrite"}},
  };
  cases.insert(cases.end(), extraction.begin(), extraction.end());
  return cases;
}

// What a hostile case left: the run, what target/ holds, and whether the
// rest of the scratch directory stayed as it was.
struct THostileRun {
  TRunResult Result;
  std::map<std::string, std::string> Extracted;
  std::map<std::string, std::string> Target;  // Snapshot, links and directories included
  bool OutsideKept = false;
};

// The scratch directory holds archive.apk, the target/ and an outside/ that
// links in the hostile cases point to.
THostileRun RunHostile(const THostile& hostile, TFormatGeneration generation, unsigned workers) {
  TScratchDir scratch;
  fs::create_directories(scratch / "outside");
  WriteFile(scratch / "archive.apk", Text(hostile.Build(generation)));
  if (hostile.Prepare) hostile.Prepare(scratch.Path());
  const auto before = SnapshotOutside(scratch.Path(), "target");
  std::vector<std::string> arguments = hostile.Options;
  arguments.insert(arguments.end(), {"archive.apk", "target"});
  THostileRun run;
  run.Result = UnpackOn(workers, arguments, scratch.Path());
  run.OutsideKept = SnapshotOutside(scratch.Path(), "target") == before;
  if (fs::exists(scratch / "target")) {
    run.Extracted = TreeContents(scratch / "target");
    run.Target = Snapshot(scratch / "target");
  }
  return run;
}

TEST(UnpackHostile, EveryHostileArchiveGivesItsStatusAndStaysInTheTarget) {
  for (TFormatGeneration generation : {TFormatGeneration::Two, TFormatGeneration::Three}) {
    for (const THostile& hostile : HostileCases()) {
      // Links are made and followed by POSIX-only decisions.
      if (IsWindowsHost() && hostile.Name.starts_with("a pre-placed") &&
          hostile.Name.find(" link ") != std::string::npos) {
        continue;
      }
      SCOPED_TRACE(hostile.Name + ", " + GenerationName(generation));
      const THostileRun run = RunHostile(hostile, generation, kSeveralWorkers);
      const TRunResult& result = run.Result;
      EXPECT_EQ(result.ExitStatus, hostile.Status);
      if (hostile.Message.empty()) {
        EXPECT_EQ(result.Err, "");
      } else {
        EXPECT_TRUE(result.Err.starts_with("archive.apk: ")) << result.Err;
        EXPECT_NE(result.Err.find(hostile.Message), std::string::npos) << result.Err;
      }
      EXPECT_EQ(result.Err.find_first_of("\x1B\r"), std::string::npos);
      EXPECT_TRUE(run.OutsideKept);
      EXPECT_EQ(run.Extracted, hostile.Target);

      const THostileRun one = RunHostile(hostile, generation, 1);
      ExpectSameRun(one.Result, result);
      EXPECT_EQ(one.Target, run.Target);
    }
  }
}

// ---- Directory bombs ----

// One record, or the bytes in place of one, repeated into a directory of
// 256 MiB from a stored directory of about 2 MiB. ArkwellUnpack /list must
// refuse each at its first bad record, in an address space a quarter the
// size of the directory.
TEST(DirectoryBomb, IsRefusedAtItsFirstBadRecordInBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
  if (std::system("prlimit --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "prlimit missing";
  const auto recordOf = [](const std::function<void(TAPKEntry&)>& edit) {
    TAPKEntry entry;
    entry.Name = "bomb.txt";
    entry.Offset = 13;  // the generation-3 header's length: a valid first record
    edit(entry);
    TBuffer record;
    AppendRecord(entry, record);
    return record;
  };
  struct TBomb {
    std::string Name;
    TBuffer Record;
    std::string Message;
  };
  const TBomb bombs[] = {
      {"empty members", recordOf([](TAPKEntry&) {}), "member name \"bomb.txt\" occurs twice"},
      {"one-byte members", recordOf([](TAPKEntry& e) { e.StoredSize = e.OriginalSize = 1; }),
       "member \"bomb.txt\" does not begin where the previous one ends"},
      {"unknown flags", recordOf([](TAPKEntry& e) { e.Flags = 4; }),
       "member \"bomb.txt\" has unknown flags"},
      {"empty names", TBuffer(30, 0), "the directory is not a sequence of whole records"},
  };
  const std::string limit = "--as=" + std::to_string(64u << 20);
  for (const TBomb& bomb : bombs) {
    SCOPED_TRACE(bomb.Name);
    TScratchDir scratch;
    const TBuffer archive =
        DirectoryBomb(TFormatGeneration::Three, bomb.Record, (256u << 20) / bomb.Record.size());
    WriteFile(scratch / "bomb.apk", Text(archive));
    TRunResult run = RunProgram(ArkwellUnpackPath(), {"/list", "bomb.apk"}, scratch.Path(),
                                {"prlimit", limit, "--"});
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err, "bomb.apk: " + bomb.Message + "\n");
  }
}

// ---- Names that only some hosts can hold ----

// A POSIX file system holds these names as they are; Windows forbids control
// bytes in names and takes "C:" at the start for a drive. Either way the
// console shows control bytes escaped.
TEST(UnpackNames, ControlBytesAndDrivesAreExtractedWhereTheHostHoldsThem) {
  struct TName {
    std::string Stored;
    std::string Shown;
    std::string WindowsFault;
  };
  const std::string control = "the name holds a control byte";
  const std::string drive = "the name begins with a drive";
  const TName names[] = {
      {"C:\\x", "C:\\x", drive},
      {"c:y", "c:y", drive},
      {"evil\x1B[2J\n", "evil\\x1B[2J\\x0A", control},
      {"tab\tdir\\bell\x07", "tab\\x09dir\\bell\\x07", control},
  };
  std::vector<TMemberSpec> members;
  std::string shownLines;
  std::string refusals;
  std::map<std::string, std::string> all;
  for (const TName& name : names) {
    members.push_back({name.Stored, "data of " + name.Shown, true, true});
    shownLines += name.Shown + "\n";
    refusals +=
        "archive.apk: refused member name \"" + name.Shown + "\": " + name.WindowsFault + "\n";
    all[name.Stored] = "data of " + name.Shown;
  }
  members.push_back({"plain.txt", "plain"});
  all["plain.txt"] = "plain";
  TScratchDir scratch;
  WriteFile(scratch / "archive.apk", Text(BuildArchiveImage(TFormatGeneration::Three, members)));
  TRunResult result = Unpack({"archive.apk", "target"}, scratch.Path());
  if (IsWindowsHost()) {
    EXPECT_EQ(result.ExitStatus, 1);
    EXPECT_EQ(result.Out, "plain.txt\n");
    EXPECT_EQ(result.Err, refusals);
    EXPECT_EQ(TreeContents(scratch / "target"),
              (std::map<std::string, std::string>{{"plain.txt", "plain"}}));
  } else {
    EXPECT_EQ(result.ExitStatus, 0) << result.Err;
    EXPECT_EQ(result.Out, shownLines + "plain.txt\n");
    EXPECT_EQ(result.Err, "");
    EXPECT_EQ(TreeContents(scratch / "target"), all);
  }
}

// ---- /list and /test ----

class UnpackModesTest : public ::testing::Test {
 protected:
  void WriteArchive(const TBuffer& bytes) { WriteFile(Scratch / "archive.apk", Text(bytes)); }
  TRunResult Run(const std::vector<std::string>& arguments) {
    return Unpack(arguments, Scratch.Path());
  }

  TScratchDir Scratch;
};

// CRC-32 values computed with zlib's crc32 (Python's zlib.crc32): "abc" gives
// 352441C2, the empty input 00000000, 200 'x' bytes 7ECB6BA6.
const std::vector<TMemberSpec> kListed = {
    {"a.txt", "abc", false, false},
    {"sub\\packed.txt", std::string(200, 'x'), true, false},
    {"sub\\e.dat", "", false, true},
    {"bell\x07.txt", "abc", false, true},
};

TEST_F(UnpackModesTest, ListShowsEveryRecordAndATotal) {
  TArchiveParts parts = MakeArchiveParts(TFormatGeneration::Three, kListed);
  const std::uint32_t packed = parts.Entries[1].StoredSize;
  parts.Stored[0][0] ^= 0xFF;  // damaged member data does not stop the listing
  WriteArchive(JoinArchive(parts));
  TRunResult result = Run({"/LIST", "archive.apk"});
  EXPECT_EQ(result.ExitStatus, 0) << result.Err;
  EXPECT_EQ(result.Err, "");
  char packedLine[128];
  std::snprintf(packedLine, sizeof packedLine, "c-           200 %10u  7ECB6BA6  sub\\packed.txt\n",
                packed);
  char totalLine[128];
  std::snprintf(totalLine, sizeof totalLine, "total        206 %10u            4 members\n",
                packed + 6);
  EXPECT_EQ(result.Out, std::string("flags   original     stored  crc-32    name\n"
                                    "--             3          3  352441C2  a.txt\n") +
                            packedLine +
                            "-s             0          0  00000000  sub\\e.dat\n"
                            "-s             3          3  352441C2  bell\\x07.txt\n" +
                            totalLine);
}

TEST_F(UnpackModesTest, ListOfAnArchiveWithoutMembers) {
  WriteArchive(BuildArchiveImage(TFormatGeneration::Two, {}));
  TRunResult result = Run({"archive.apk", "/list"});
  EXPECT_EQ(result.ExitStatus, 0) << result.Err;
  EXPECT_EQ(result.Out,
            "flags   original     stored  crc-32    name\n"
            "total          0          0            0 members\n");
}

TEST_F(UnpackModesTest, TestChecksEveryMemberAndWritesNothing) {
  for (TFormatGeneration generation : {TFormatGeneration::Two, TFormatGeneration::Three}) {
    SCOPED_TRACE(GenerationName(generation));
    WriteArchive(BuildArchiveImage(generation, kListed));
    const auto before = Snapshot(Scratch.Path());
    TRunResult result = Run({"/test", "archive.apk"});
    EXPECT_EQ(result.ExitStatus, 0);
    EXPECT_EQ(result.Err, "");
    EXPECT_EQ(result.Out, "tested 4 members: 4 intact, 0 damaged\n");
    EXPECT_EQ(Snapshot(Scratch.Path()), before);
  }
}

TEST_F(UnpackModesTest, TestReportsEachDamagedMember) {
  TArchiveParts parts = MakeArchiveParts(TFormatGeneration::Two, kListed);
  parts.Stored[0][2] ^= 0x01;
  parts.Stored[1][0] ^= 0xFF;
  parts.Stored[3][0] ^= 0x01;
  WriteArchive(JoinArchive(parts));
  TRunResult result = Run({"/TEST", "archive.apk"});
  EXPECT_EQ(result.ExitStatus, 1);
  EXPECT_EQ(result.Out, "tested 4 members: 1 intact, 3 damaged\n");
  EXPECT_EQ(result.Err,
            "archive.apk: bad CRC-32 for a.txt\n"
            "archive.apk: damaged compressed data for sub\\packed.txt\n"
            "archive.apk: bad CRC-32 for bell\\x07.txt\n");
}

// The system's own words and code follow the plain ones (POSIX texts from
// strerror; Windows has its own for the same codes).
TEST_F(UnpackModesTest, AnArchiveThatCannotBeOpened) {
  fs::create_directories(Scratch / "dir.apk");
  struct TCase {
    std::string Archive;
    std::string PosixDetail;
  };
  const TCase cases[] = {
      {"missing.apk", "No such file or directory (code 2)"},
      {"dir.apk", "Is a directory (code 21)"},
  };
  for (const TCase& c : cases) {
    TRunResult result = Run({"/list", c.Archive});
    EXPECT_EQ(result.ExitStatus, 1);
    EXPECT_EQ(result.Out, "");
    const std::string plain = c.Archive + ": cannot open the archive: ";
    EXPECT_TRUE(result.Err.starts_with(plain)) << result.Err;
    if (IsWindowsHost()) {
      EXPECT_TRUE(result.Err.ends_with(")\n")) << result.Err;
    } else {
      EXPECT_EQ(result.Err, plain + c.PosixDetail + "\n");
    }
  }
}

TEST_F(UnpackModesTest, AbsolutePathsAfterTheEndOfOptions) {
  WriteArchive(BuildArchiveImage(TFormatGeneration::Two, {{"a.txt", "abc"}}));
  const std::string archive = (Scratch / "archive.apk").string();
  const std::string target = (Scratch / "abs target").string();
  TRunResult result = Run({"--", archive, target});
  EXPECT_EQ(result.ExitStatus, 0) << result.Err;
  EXPECT_EQ(ReadFile(Scratch / "abs target" / "a.txt"), "abc");
}

// Every fault of the parser's table: the fault named on standard error (with
// control bytes escaped), the usage line after it, status 2, nothing touched.
TEST_F(UnpackModesTest, CommandLineFaultsGiveTheUsageLineAndStatus2) {
  WriteArchive(BuildArchiveImage(TFormatGeneration::Two, {{"a.txt", "abc"}}));
  for (const TUnpackerCommandLineFault& row : UnpackerCommandLineFaults()) {
    SCOPED_TRACE(::testing::PrintToString(row.Arguments));
    const auto before = Snapshot(Scratch.Path());
    TRunResult result = Run(row.Arguments);
    EXPECT_EQ(result.ExitStatus, 2);
    EXPECT_EQ(result.Out, "");
    EXPECT_TRUE(result.Err.ends_with(kUsageLine)) << result.Err;
    if (row.Fault.find('\x1B') == std::string::npos) {
      EXPECT_EQ(result.Err, "ArkwellUnpack: " + row.Fault + "\n" + kUsageLine);
    } else {
      EXPECT_TRUE(result.Err.starts_with("ArkwellUnpack: ")) << result.Err;
      EXPECT_EQ(result.Err.find('\x1B'), std::string::npos);
    }
    EXPECT_EQ(Snapshot(Scratch.Path()), before);
  }
}

// Runs with standard output on /dev/full, whose every write fails with ENOSPC.
TRunResult RunIntoFullDevice(const std::vector<std::string>& arguments, const fs::path& cwd) {
  return RunProgram(ArkwellUnpackPath(), arguments, cwd,
                    {"sh", "-c", "exec \"$0\" \"$@\" >/dev/full"});
}

const std::string kFullDeviceFault =
    "write \"standard output\": No space left on device (code 28)\n";

TEST_F(UnpackModesTest, HelpAndVersionGoToStandardOutput) {
  const std::string version = "ArkwellUnpack (Arkwell) " ARKWELL_VERSION "\n";
  struct TInfo {
    std::vector<std::string> Arguments;
    bool Help;
  };
  const TInfo cases[] = {
      {{"/?"}, true},        {{"/HELP"}, true},
      {{"-h"}, true},        {{"missing.apk", "--help", "/bogus"}, true},
      {{"/version"}, false}, {{"/list", "--VERSION", "missing.apk"}, false},
  };
  for (const TInfo& info : cases) {
    SCOPED_TRACE(::testing::PrintToString(info.Arguments));
    TRunResult result = Run(info.Arguments);
    EXPECT_EQ(result.ExitStatus, 0);
    EXPECT_EQ(result.Err, "");
    if (!info.Help) {
      EXPECT_EQ(result.Out, version);
      continue;
    }
    EXPECT_TRUE(result.Out.starts_with(kUsageLine)) << result.Out;
    // One example for each mode.
    for (const std::string example : {"\n  ArkwellUnpack out.apk ", "\n  ArkwellUnpack /list ",
                                      "\n  ArkwellUnpack /test ", "\n  ArkwellUnpack /pipe "}) {
      EXPECT_NE(result.Out.find(example), std::string::npos) << example;
    }
  }
  EXPECT_EQ(Snapshot(Scratch.Path()), (std::map<std::string, std::string>{}));

  if (IsWindowsHost()) return;  // no /dev/full there
  for (const std::string option : {"/help", "/version"}) {
    TRunResult result = RunIntoFullDevice({option}, Scratch.Path());
    EXPECT_EQ(result.ExitStatus, 1) << option;
    EXPECT_EQ(result.Err, "ArkwellUnpack: " + kFullDeviceFault);
  }
}

// ---- /only and /pipe ----

// The members /only picks from. The bytes of sub\b.txt would change in
// text-mode output on Windows (CR LF, LF, Ctrl-Z, NUL).
const std::vector<TMemberSpec> kSelectable = {
    {"a.txt", "top a", false, false},
    {"sub\\b.txt", std::string("line\r\nnext\n\x1A\0end", 17), true, true},
    {"sub\\deep\\c.dat", std::string(5000, 'c'), true, false},
    {"subway\\d.txt", "subway d", false, true},
    {"e.txt", "top e", false, false},
};

// The members named in selected, in directory order, as /list prints them
// (the name from the 40th column on), as extraction prints them, and their
// bytes one after another.
struct TSelection {
  std::vector<std::string> Names;
  std::string Piped;
  std::map<std::string, std::string> Tree;
};

TSelection SelectionOf(const std::set<std::string>& selected) {
  TSelection selection;
  for (const TMemberSpec& member : kSelectable) {
    if (!selected.contains(member.Name)) continue;
    selection.Names.push_back(member.Name);
    selection.Piped += member.Contents;
    selection.Tree[member.Name] = member.Contents;
  }
  return selection;
}

// The names column of a listing, without its heading and total lines.
std::vector<std::string> ListedNames(const std::string& listing) {
  std::vector<std::string> lines = Lines(listing);
  std::vector<std::string> names;
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) names.push_back(lines[i].substr(39));
  return names;
}

TEST_F(UnpackModesTest, OnlySelectsMembersInEveryMode) {
  struct TOnly {
    std::vector<std::string> Options;
    std::set<std::string> Selected;
    std::vector<std::string> Unmatched;  // patterns reported as selecting nothing
  };
  const TOnly cases[] = {
      {{"/only:a.txt"}, {"a.txt"}, {}},
      {{"/ONLY:*.txt"}, {"a.txt", "e.txt"}, {}},
      {{"/only:sub"}, {"sub\\b.txt", "sub\\deep\\c.dat"}, {}},
      {{"/only:sub/deep"}, {"sub\\deep\\c.dat"}, {}},
      {{"/only:sub\\deep\\c.dat"}, {"sub\\deep\\c.dat"}, {}},
      {{"/only:s*/?.txt", "/only:e.txt"}, {"sub\\b.txt", "subway\\d.txt", "e.txt"}, {}},
      {{"/only:nothing"}, {}, {"nothing"}},
      {{"/only:A.TXT", "/only:sub/", "/only:sub\\deep\\c.dat\\"},
       {"sub\\b.txt", "sub\\deep\\c.dat"},
       {"A.TXT", "sub\\deep\\c.dat\\"}},
  };
  WriteArchive(BuildArchiveImage(TFormatGeneration::Three, kSelectable));
  for (const TOnly& only : cases) {
    SCOPED_TRACE(::testing::PrintToString(only.Options));
    std::set<std::string> selected = only.Selected;
    std::vector<std::string> unmatched = only.Unmatched;
    if (IsWindowsHost() && only.Options[0] == "/only:A.TXT") {
      selected.insert("a.txt");  // the host's names ignore case
      unmatched.erase(unmatched.begin());
    }
    const TSelection selection = SelectionOf(selected);
    std::string err;
    for (const std::string& pattern : unmatched) {
      err += "archive.apk: /only:" + pattern + " selects no member\n";
    }
    const int status = unmatched.empty() ? 0 : 1;
    const std::size_t count = selection.Names.size();
    // The mode first, the patterns after it, then the archive and the target.
    auto run = [&](std::vector<std::string> arguments, const std::string& target = "") {
      arguments.insert(arguments.end(), only.Options.begin(), only.Options.end());
      arguments.push_back("archive.apk");
      if (!target.empty()) arguments.push_back(target);
      TRunResult result = Run(arguments);
      EXPECT_EQ(result.ExitStatus, status);
      EXPECT_EQ(result.Err, err);
      return result;
    };

    TRunResult listed = run({"/list"});
    EXPECT_EQ(ListedNames(listed.Out), selection.Names);
    EXPECT_TRUE(
        listed.Out.ends_with(std::to_string(count) + (count == 1 ? " member\n" : " members\n")))
        << listed.Out;

    EXPECT_EQ(run({"/test"}).Out, "tested " + std::to_string(count) +
                                      (count == 1 ? " member: " : " members: ") +
                                      std::to_string(count) + " intact, 0 damaged\n");

    EXPECT_EQ(run({"/pipe"}).Out, selection.Piped);

    fs::remove_all(Scratch / "out");
    TRunResult extracted = run({}, "out");
    EXPECT_EQ(Lines(extracted.Out), selection.Names);
    EXPECT_EQ(TreeContents(Scratch / "out"), selection.Tree);
  }
}

// A consumer of /pipe gets the bytes streamed before a member's damage
// showed, then the next members; standard error names the damage.
TEST_F(UnpackModesTest, PipeOfADamagedMemberGivesWhatCameBeforeTheDamage) {
  struct TDamage {
    std::string Name;
    std::function<TBuffer(TFormatGeneration)> Build;
    std::string Out;
    std::string Err;
  };
  const std::string b(200, 'b');
  const std::string c(300, 'c');
  const TDamage cases[] = {
      // A raw member's damage shows only at its end, by the CRC-32: all of it is out.
      {"flipped byte in raw data", Hostile([](TArchiveParts& p) { p.Stored[0][1] ^= 0x01; }),
       "gnod" + b + c, "archive.apk: bad CRC-32 for good.txt\n"},
      // A broken zlib header stops the member before its first byte.
      {"broken zlib header", Hostile([](TArchiveParts& p) { p.Stored[1][0] ^= 0xFF; }), "good" + c,
       "archive.apk: damaged compressed data for sub\\b.txt\n"},
      {"stream shorter than OriginalSize",
       Hostile([](TArchiveParts& p) { p.Entries[2].OriginalSize += 1; }), "good" + b + c,
       "archive.apk: wrong length for c.txt\n"},
      {"no finished archive", HostileBytes([](TBuffer& bytes) { bytes[0] = 'X'; }), "",
       "archive.apk: not an APK archive: bad magic, version or length\n"},
  };
  for (const TDamage& damage : cases) {
    SCOPED_TRACE(damage.Name);
    WriteArchive(damage.Build(TFormatGeneration::Two));
    TRunResult result = Run({"/pipe", "archive.apk"});
    EXPECT_EQ(result.ExitStatus, 1);
    EXPECT_EQ(result.Out, damage.Out);
    EXPECT_EQ(result.Err, damage.Err);
  }
}

TEST_F(UnpackModesTest, PipeIntoAFullDeviceEndsTheRun) {
  if (IsWindowsHost()) GTEST_SKIP() << "/dev/full is a POSIX-only device";
  WriteArchive(BuildArchiveImage(TFormatGeneration::Two, kSelectable));
  TRunResult result = RunIntoFullDevice({"/pipe", "archive.apk"}, Scratch.Path());
  EXPECT_EQ(result.ExitStatus, 1);
  EXPECT_EQ(result.Err, "archive.apk: " + kFullDeviceFault);
}

// ---- File systems that lack something ----

// Every way the file systems leave of naming a file (the refusals the test
// driver simulates: no files without a name, no rename that refuses to
// replace, no hard links, as on FAT) extracts the same tree with the same
// console, a member in the way refused or replaced as asked, on one worker
// and on several.
TEST(UnpackFileSystems, EveryWayOfNamingGivesTheSameRunAndTree) {
  std::vector<TMemberSpec> members;
  for (int i = 0; i < 40; ++i) {
    members.push_back({"d" + std::to_string(i % 3) + "\\f" + std::to_string(i),
                       std::string(static_cast<std::size_t>(i) * 97, 'x'), i % 2 == 0});
  }
  members.push_back({"taken.txt", "from the archive"});
  TScratchDir scratch;
  WriteFile(scratch / "archive.apk", Text(BuildArchiveImage(TFormatGeneration::Two, members)));
  const std::string refusals[] = {"",
                                  ",no-unnamed",
                                  ",no-unnamed,no-exclusive-rename",
                                  ",no-unnamed,no-exclusive-rename,no-links",
                                  ",no-links",
                                  ",no-exclusive-rename,no-links"};
  for (const std::vector<std::string>& options :
       std::vector<std::vector<std::string>>{{}, {"/overwrite"}}) {
    std::optional<TRunResult> first;
    std::map<std::string, std::string> tree;
    int run = 0;
    for (const std::string& refusal : refusals) {
      for (unsigned workers : {1u, kSeveralWorkers}) {
        SCOPED_TRACE(::testing::PrintToString(options) + " " + std::to_string(workers) + refusal);
        const std::string target = "t" + std::to_string(run++);
        WriteFile(scratch / target / "taken.txt", "there before");
        std::vector<std::string> arguments = {std::to_string(workers) + refusal};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.insert(arguments.end(), {"archive.apk", target});
        const TRunResult result = RunProgram(ARKWELL_UNPACK_DRIVER_PATH, arguments, scratch.Path());
        if (!first) {
          first = result;
          tree = Snapshot(scratch / target);
          EXPECT_EQ(result.ExitStatus, options.empty() ? 1 : 0);
          EXPECT_EQ(tree.size(), members.size() + 3);  // the files and d0, d1, d2
          EXPECT_EQ(tree["taken.txt"], options.empty() ? "there before" : "from the archive");
        } else {
          ExpectSameRun(result, *first);
          EXPECT_EQ(Snapshot(scratch / target), tree);
        }
      }
    }
  }
}

// ---- /skip ----

// A run interrupted after some members, then run again with /skip: what is
// there stays as it is (whatever it holds), the rest comes, status 0.
TEST(UnpackSkip, ARerunLeavesWhatIsThereAndEndsWell) {
  const std::vector<TMemberSpec> members = {
      {"a.txt", "new a"}, {"sub\\b.txt", "new b", true}, {"sub\\c.txt", "c"}, {"d.txt", "d"}};
  struct TCase {
    std::string Name;
    std::function<void(const fs::path& target)> Prepare;
    int Status;
    std::string Out;
    std::string Err;
  };
  const bool links = !IsWindowsHost();
  const TCase cases[] = {
      {"half done",
       [&](const fs::path& target) {
         WriteFile(target / "a.txt", "old a");
         if (links) fs::create_symlink("../elsewhere", target / "sub" / "b.txt");
         if (!links) WriteFile(target / "sub" / "b.txt", "old b");
       },
       0, "a.txt skipped: exists already\nsub\\b.txt skipped: exists already\nsub\\c.txt\nd.txt\n",
       ""},
      {"all done",
       [](const fs::path& target) {
         for (const char* name : {"a.txt", "sub/b.txt", "sub/c.txt", "d.txt"}) {
           WriteFile(target / name, "there");
         }
       },
       0,
       "a.txt skipped: exists already\nsub\\b.txt skipped: exists already\n"
       "sub\\c.txt skipped: exists already\nd.txt skipped: exists already\n",
       ""},
      // Only a file or a link counts as the member: a directory stays a fault.
      {"a directory in the way",
       [](const fs::path& target) { fs::create_directories(target / "d.txt"); }, 1,
       "a.txt\nsub\\b.txt\nsub\\c.txt\n", "archive.apk: d.txt exists already; not overwritten\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TScratchDir scratch;
    WriteFile(scratch / "archive.apk", Text(BuildArchiveImage(TFormatGeneration::Three, members)));
    std::map<std::string, std::string> after;  // Snapshot of the single-worker run
    for (unsigned workers : {1u, kSeveralWorkers}) {
      const std::string target = "target" + std::to_string(workers);
      fs::create_directories(scratch / target / "sub");
      c.Prepare(scratch / target);
      const auto before = Snapshot(scratch / target);
      TRunResult result = UnpackOn(workers, {"/skip", "archive.apk", target}, scratch.Path());
      EXPECT_EQ(result.ExitStatus, c.Status);
      EXPECT_EQ(result.Out, c.Out);
      EXPECT_EQ(result.Err, c.Err);
      // What was there is untouched; each missing member is there now.
      std::map<std::string, std::string> now = Snapshot(scratch / target);
      for (const auto& [path, contents] : before) EXPECT_EQ(now[path], contents) << path;
      for (const TMemberSpec& member : members) {
        std::string generic = member.Name;
        std::replace(generic.begin(), generic.end(), '\\', '/');
        const std::string path = fs::path(generic).make_preferred().string();
        if (!before.contains(path)) {
          EXPECT_EQ(now[path], member.Contents) << path;
        }
      }
      if (workers == 1) {
        after = now;
      } else {
        EXPECT_EQ(now, after);
      }
    }
  }
}

// ---- A run that extracts nothing ----

TEST(UnpackTarget, ARunThatExtractsNothingMakesNoTarget) {
  struct TCase {
    std::string Name;
    std::vector<TMemberSpec> Members;
    std::vector<std::string> Options;
    int Status;
  };
  const TCase cases[] = {
      {"no member", {}, {}, 0},
      {"no member selected", {{"a.txt", "a"}}, {"/only:b.txt"}, 1},
      {"every name refused", {{"..\\a.txt", "a"}, {"b\\\\c", "c"}}, {}, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TScratchDir scratch;
    WriteFile(scratch / "archive.apk", Text(BuildArchiveImage(TFormatGeneration::Two, c.Members)));
    for (unsigned workers : {1u, kSeveralWorkers}) {
      std::vector<std::string> arguments = c.Options;
      arguments.insert(arguments.end(), {"archive.apk", "new/target"});
      TRunResult result = UnpackOn(workers, arguments, scratch.Path());
      EXPECT_EQ(result.ExitStatus, c.Status) << result.Err;
      EXPECT_EQ(result.Out, "");
      EXPECT_FALSE(fs::exists(scratch / "new")) << workers << " workers";
    }
  }
}

// ---- /list:json and /list:0 ----

// Names a script must tell apart: one level holding 0x01 against a level
// "x01b" below "a", names that are not UTF-8, a level holding '/', quotes
// and control bytes that JSON escapes.
const std::vector<TMemberSpec> kScriptNames = {
    {"a\x01"
     "b",
     "one level", false, false},
    {"a\\x01b", "two levels", true, false},
    {"caf\xC3\xA9\\\xE2\x82\xAC.txt", std::string(300, 'e'), true, true},
    {"latin\xE9.txt", "not UTF-8", false, true},
    {"over\xC0\xAF", "an overlong slash", false, false},
    {"x/y", "a slash inside a level", false, false},
    {"quote\"tab\t.txt", "", false, false},
};

// The fields a JSON parser reads back, one line per record: "key=value" in
// the order they stand, the name and the stored bytes in hex.
constexpr const char* kJsonReadBack = R"(
import base64, json, sys
data = open(sys.argv[1], 'rb').read()
assert data.endswith(b'\n'), 'the last record ends its line'
for line in data.split(b'\n')[:-1]:
    record = json.loads(line.decode('utf-8'))
    fields = []
    for key, value in record.items():
        if key == 'name':
            value = value.encode('utf-8').hex()
        elif key == 'name_base64':
            value = base64.b64decode(value, validate=True).hex()
        elif isinstance(value, bool):
            value = 'true' if value else 'false'
        fields.append('%s=%s' % (key, value))
    print(' '.join(fields))
)";

std::string Hex(const std::string& bytes) {
  std::string hex;
  char two[3];
  for (char c : bytes) {
    std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(c));
    hex += two;
  }
  return hex;
}

// What kJsonReadBack prints for entry: the name only where the stored name
// is UTF-8 and no level holds a '/'.
std::string ReadBackLine(const TAPKEntry& entry, bool hasName) {
  std::string path = entry.Name;
  for (char& c : path) c = c == '\\' ? '/' : c;
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08X", static_cast<unsigned>(entry.Crc));
  return (hasName ? "name=" + Hex(path) + " " : std::string()) + "name_base64=" + Hex(entry.Name) +
         " size=" + std::to_string(entry.OriginalSize) +
         " stored_size=" + std::to_string(entry.StoredSize) + " crc32=" + crc +
         " offset=" + std::to_string(entry.Offset) +
         " compressed=" + ((entry.Flags & kFlagCompressed) ? "true" : "false") +
         " scrambled=" + ((entry.Flags & kFlagScrambled) ? "true" : "false");
}

TEST_F(UnpackModesTest, ListJsonReadsBackWithAJsonParser) {
  if (IsWindowsHost()) GTEST_SKIP() << "no Python to parse with under Wine";
  if (std::system("/usr/bin/python3 -c 'import json' 2>/dev/null") != 0) {
    GTEST_SKIP() << "Debian's /usr/bin/python3 is missing";
  }
  WriteArchive(BuildArchiveImage(TFormatGeneration::Three, kScriptNames));
  const TAPKEntries entries = ReadArchive(Scratch / "archive.apk").Directory.Entries;
  ASSERT_EQ(entries.size(), kScriptNames.size());
  const std::set<std::string> withoutName = {"latin\xE9.txt", "over\xC0\xAF", "x/y"};
  struct TCase {
    std::vector<std::string> Options;
    std::vector<std::size_t> Members;  // indexes into entries
  };
  const TCase cases[] = {
      {{}, {0, 1, 2, 3, 4, 5, 6}},
      {{"/only:a"}, {1}},
      {{"/only:**/*.txt"}, {2, 3, 6}},
  };
  WriteFile(Scratch / "read-back.py", kJsonReadBack);
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Options));
    std::vector<std::string> arguments = {"/list:json", "archive.apk"};
    arguments.insert(arguments.end(), c.Options.begin(), c.Options.end());
    TRunResult listed = Run(arguments);
    EXPECT_EQ(listed.ExitStatus, 0);
    EXPECT_EQ(listed.Err, "");
    WriteFile(Scratch / "listed.jsonl", listed.Out);
    TRunResult parsed =
        RunProgram("/usr/bin/python3", {"read-back.py", "listed.jsonl"}, Scratch.Path());
    ASSERT_EQ(parsed.ExitStatus, 0) << parsed.Err;
    std::string expected;
    for (std::size_t i : c.Members) {
      expected += ReadBackLine(entries[i], !withoutName.contains(entries[i].Name)) + "\n";
    }
    EXPECT_EQ(parsed.Out, expected);
  }
}

TEST_F(UnpackModesTest, ListZeroGivesEachNameEndedByAZeroByte) {
  WriteArchive(BuildArchiveImage(TFormatGeneration::Two, kScriptNames));
  TRunResult all = Run({"/list:0", "archive.apk"});
  EXPECT_EQ(all.ExitStatus, 0);
  EXPECT_EQ(all.Err, "");
  constexpr char kNames[] =
      "a\x01"
      "b\0a/x01b\0caf\xC3\xA9/\xE2\x82\xAC.txt\0latin\xE9.txt\0over\xC0\xAF\0x/y\0"
      "quote\"tab\t.txt";
  EXPECT_EQ(all.Out, std::string(kNames, sizeof kNames));  // the final 0 included
  TRunResult none = Run({"/list:0", "/only:nothing", "archive.apk"});
  EXPECT_EQ(none.ExitStatus, 1);
  EXPECT_EQ(none.Out, "");
  EXPECT_EQ(none.Err, "archive.apk: /only:nothing selects no member\n");
}

}  // namespace
}  // namespace arkwell::test
