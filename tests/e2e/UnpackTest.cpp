// ArkwellUnpack end to end: the built program run in a scratch directory on
// archives the archivers write and on hostile archives built here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "format/Header.h"
#include "support/ArchiveImage.h"
#include "support/TestSupport.h"

namespace arkwell::test {
namespace {

constexpr const char* kUsageLine =
    "usage: ArkwellUnpack [/list | /test] <archive> [<target directory>]  (Arkwell " ARKWELL_VERSION
    ")\n";

std::string Text(const TBuffer& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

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
  std::string noise;
  std::uint32_t state = 12345;
  for (int i = 0; i < 70 * 1024; ++i) {
    state = state * 1103515245u + 12345u;
    noise += static_cast<char>(state >> 24);
  }
  WriteFile(root / "deep" / "noise.bin", noise);  // stays raw even with /compress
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

// The archive the hostile cases start from: one raw member, one compressed
// and scrambled below a directory, one compressed only.
const std::vector<TMemberSpec>& GoodMembers() {
  static const std::vector<TMemberSpec> members = {
      {"good.txt", "good", false, false},
      {"sub\\b.txt", std::string(200, 'b'), true, true},
      {"c.txt", std::string(300, 'c'), true, false},
  };
  return members;
}

std::map<std::string, std::string> GoodContents(const std::set<std::string>& names) {
  std::map<std::string, std::string> contents;
  for (const TMemberSpec& member : GoodMembers()) {
    if (names.contains(member.Name)) contents[member.Name] = member.Contents;
  }
  return contents;
}

const std::set<std::string> kAllGood = {"good.txt", "sub\\b.txt", "c.txt"};

using TPartsEdit = std::function<void(TArchiveParts&)>;
using TBytesEdit = std::function<void(TBuffer&)>;

// The good archive with its parts changed before they are joined, then its
// bytes changed.
std::function<TBuffer(TFormatGeneration)> Hostile(TPartsEdit editParts, TBytesEdit editBytes = {}) {
  return [=](TFormatGeneration generation) {
    TArchiveParts parts = MakeArchiveParts(generation, GoodMembers());
    if (editParts) editParts(parts);
    TBuffer bytes = JoinArchive(parts);
    if (editBytes) editBytes(bytes);
    return bytes;
  };
}

std::function<TBuffer(TFormatGeneration)> HostileBytes(TBytesEdit editBytes) {
  return Hostile({}, std::move(editBytes));
}

void Put32(TBuffer& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t Get32(const TBuffer& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= std::uint32_t{bytes[at + i]} << (8 * i);
  return value;
}

std::uint32_t DirOffsetOf(const TBuffer& bytes) {
  return Get32(bytes, 4);
}

// A name put in place of the first member's.
TPartsEdit FirstNamed(std::string name) {
  return [=](TArchiveParts& parts) { parts.Entries[0].Name = name; };
}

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
  const std::string notApk = "not an APK archive: bad magic, version or length";
  const std::string cutShort = "the archive is cut short or damaged: ";
  const std::string noInflate = cutShort + "the stored directory does not inflate to DirSize";
  const std::string blocked = " is a symbolic link or not a directory";
  auto refusedName = [&](std::string name, std::string shown, std::string fault) {
    return THostile{"name " + shown, Hostile(FirstNamed(name)), 1,
                    "refused member name \"" + shown + "\": " + fault,
                    GoodContents({"sub\\b.txt", "c.txt"})};
  };
  return {
      {"bad magic", HostileBytes([](TBuffer& b) { b[0] = 'X'; }), 1, notApk, {}},
      {"unknown version", HostileBytes([](TBuffer& b) { b[3] = 4; }), 1, notApk, {}},
      {"empty file", HostileBytes([](TBuffer& b) { b.clear(); }), 1, notApk, {}},
      {"cut inside the header",
       HostileBytes([](TBuffer& b) { b.resize(7); }),
       1,
       cutShort + "it ends inside its header",
       {}},
      {"cut inside the magic", HostileBytes([](TBuffer& b) { b.resize(3); }), 1, notApk, {}},
      {"placeholder header",
       HostileBytes([](TBuffer& b) { Put32(b, 4, 0), Put32(b, 8, 0); }),
       1,
       "the archive is unfinished: its writer stopped before the directory (DirOffset is 0)",
       {}},
      {"cut after the header",
       HostileBytes([](TBuffer& b) { b.resize(HeaderLength(b[3])); }),
       1,
       "lies outside the archive",
       {}},
      {"cut at DirOffset",
       HostileBytes([](TBuffer& b) { b.resize(DirOffsetOf(b)); }),
       1,
       cutShort + "DirOffset ",
       {}},
      {"cut one byte into the directory",
       HostileBytes([](TBuffer& b) { b.resize(DirOffsetOf(b) + 1); }),
       1,
       noInflate,
       {}},
      {"cut by the last byte", HostileBytes([](TBuffer& b) { b.pop_back(); }), 1, noInflate, {}},
      {"a byte after the directory",
       HostileBytes([](TBuffer& b) { b.push_back(0); }),
       1,
       noInflate,
       {}},
      {"DirOffset past the end",
       HostileBytes([](TBuffer& b) { Put32(b, 4, 0xFFFFFFF0u); }),
       1,
       cutShort + "DirOffset 4294967280 lies outside the archive",
       {}},
      {"DirOffset inside the header",
       HostileBytes([](TBuffer& b) { Put32(b, 4, 5); }),
       1,
       "DirOffset 5 lies outside the archive",
       {}},
      {"DirSize no stored directory that short can give",
       HostileBytes([](TBuffer& b) { Put32(b, 8, 0xFFFFFFF0u); }),
       1,
       cutShort + "DirSize 4294967280 cannot come from a stored directory of",
       {}},
      {"DirSize one too large",
       HostileBytes([](TBuffer& b) { Put32(b, 8, Get32(b, 8) + 1); }),
       1,
       noInflate,
       {}},
      {"flipped byte in the stored directory",
       HostileBytes([](TBuffer& b) { b[DirOffsetOf(b) + 3] ^= 0x20; }),
       1,
       noInflate,
       {}},
      {"flipped PreStep or DirOffset byte in the header",
       HostileBytes([](TBuffer& b) { b[b[3] == 3 ? 12 : 4] ^= 0x01; }),
       1,
       noInflate,
       {}},
      {"overlapping ranges",
       Hostile([](TArchiveParts& p) { p.Entries[1].Offset = p.Entries[0].Offset; }),
       1,
       "member \"sub\\b.txt\" does not begin where the previous one ends",
       {}},
      {"a gap between ranges",
       Hostile([](TArchiveParts& p) { p.Entries[2].Offset += 1; }),
       1,
       "member \"c.txt\" does not begin where the previous one ends",
       {}},
      {"StoredSize past the data area",
       Hostile([](TArchiveParts& p) { p.Entries[2].StoredSize += 1; }),
       1,
       "the members do not end at DirOffset",
       {}},
      {"raw member whose sizes differ",
       Hostile([](TArchiveParts& p) { p.Entries[0].OriginalSize += 1; }),
       1,
       "member \"good.txt\" has a StoredSize its flags do not allow",
       {}},
      {"unknown flag bit",
       Hostile([](TArchiveParts& p) { p.Entries[0].Flags |= 4; }),
       1,
       "member \"good.txt\" has unknown flags",
       {}},
      {"Reserved set",
       Hostile([](TArchiveParts& p) { p.Entries[2].Reserved = 1; }),
       1,
       "member \"c.txt\" has a non-zero Reserved field",
       {}},
      {"OriginalSize of 2 GiB",
       Hostile([](TArchiveParts& p) { p.Entries[2].OriginalSize = 0x80000000u; }),
       1,
       "member \"c.txt\" is 2 GiB or larger",
       {}},
      {"duplicate names",
       Hostile([](TArchiveParts& p) { p.Entries[2].Name = "good.txt"; }),
       1,
       "member name \"good.txt\" occurs twice",
       {}},
      {"flipped byte in raw member data", Hostile([](TArchiveParts& p) { p.Stored[0][1] ^= 0x01; }),
       1, "bad CRC-32 for good.txt", GoodContents({"sub\\b.txt", "c.txt"})},
      {"wrong CRC-32 in the record", Hostile([](TArchiveParts& p) { p.Entries[0].Crc ^= 1; }), 1,
       "bad CRC-32 for good.txt", GoodContents({"sub\\b.txt", "c.txt"})},
      {"broken zlib header of a scrambled member",
       Hostile([](TArchiveParts& p) { p.Stored[1][0] ^= 0xFF; }), 1,
       "damaged compressed data for sub\\b.txt", GoodContents({"good.txt", "c.txt"})},
      {"OriginalSize short of the stream",
       Hostile([](TArchiveParts& p) { p.Entries[2].OriginalSize -= 1; }), 1,
       "damaged compressed data for c.txt", GoodContents({"good.txt", "sub\\b.txt"})},
      {"OriginalSize beyond the stream",
       Hostile([](TArchiveParts& p) { p.Entries[2].OriginalSize += 1; }), 1,
       "wrong length for c.txt", GoodContents({"good.txt", "sub\\b.txt"})},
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
      {"a level longer than the file system allows", Hostile(FirstNamed(std::string(300, 'n'))), 1,
       std::string(300, 'n') + " not extracted: look up \"" +
           (fs::path("target") / std::string(300, 'n')).string() + "\": ",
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

TEST_F(UnpackModesTest, CommandLineFaultsGiveTheUsageLineAndStatus2) {
  WriteArchive(BuildArchiveImage(TFormatGeneration::Two, {{"a.txt", "abc"}}));
  const std::vector<std::string> faults[] = {
      {},
      {"/extract", "archive.apk"},
      {"/list", "/test", "archive.apk"},
      {"archive.apk", "t", "u"},
      {"/list", "archive.apk", "t"},
      {"/x\x1B"},
  };
  for (const std::vector<std::string>& arguments : faults) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    const auto before = Snapshot(Scratch.Path());
    TRunResult result = Run(arguments);
    EXPECT_EQ(result.ExitStatus, 2);
    EXPECT_EQ(result.Out, "");
    EXPECT_TRUE(result.Err.starts_with("ArkwellUnpack: ")) << result.Err;
    EXPECT_TRUE(result.Err.ends_with(kUsageLine)) << result.Err;
    EXPECT_EQ(result.Err.find('\x1B'), std::string::npos);
    EXPECT_EQ(Snapshot(Scratch.Path()), before);
  }
}

}  // namespace
}  // namespace arkwell::test
