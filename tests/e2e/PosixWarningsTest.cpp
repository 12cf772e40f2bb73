// Entries the walk cannot add: each gets its progress line and the warning
// (a directory that cannot be listed the bare warning), the run goes on, and
// it ends with exit status 3 and the count of what was left out on standard
// error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "support/HostFaults.h"
#include "support/Programs.h"

namespace arkwell::test {
namespace {

std::string Warning(const fs::path& path) {
  return "Warning: Could not add \"" + path.string() + "\"";
}

// The last line on standard error of a run that left something out.
std::string LeftOut(unsigned files, unsigned directories) {
  return std::to_string(files) + " files and " + std::to_string(directories) +
         " directories could not be added\n";
}

// Checks that each refused (progress line, warning) pair appears with the
// warning right after its line, and that what is left is one line per record,
// in record order. An empty progress line stands for a bare warning.
void ExpectLines(const std::string& out, const TAPKEntries& entries,
                 const std::vector<std::pair<std::string, std::string>>& refused) {
  std::vector<std::string> lines = Lines(out);
  for (const auto& [line, warning] : refused) {
    auto at = std::find(lines.begin(), lines.end(), warning);
    ASSERT_NE(at, lines.end()) << "missing: " << warning << "\nin:\n" << out;
    if (!line.empty()) {
      ASSERT_NE(at, lines.begin()) << out;
      EXPECT_EQ(*(at - 1), line) << out;
      at = lines.erase(at - 1);
    }
    lines.erase(at);
  }
  EXPECT_EQ(lines, RecordNames(entries)) << out;
}

class WarningsTest : public ::testing::TestWithParam<TProgram> {
 protected:
  // The source root as the program makes it absolute.
  fs::path Root() const { return fs::canonical(Scratch.Path()) / "data"; }

  TRunResult Run(const std::vector<std::string>& prefix = {}) {
    return RunProgram(Program(), {"/compress", "/encrypt", "out.apk", "data"}, Scratch.Path(),
                      prefix);
  }
  virtual std::string Program() { return GetParam().Path; }

  TScratchDir Scratch;
};

TEST_P(WarningsTest, SpecialFilesAreWarnedAboutAndNeverOpened) {
  WriteFile(Root() / "a.txt", "abc");
  ASSERT_TRUE(MakeFifo(Root() / "fifo")) << std::strerror(errno);
  ASSERT_TRUE(MakeSocket(Root() / "socket")) << std::strerror(errno);
  std::vector<std::pair<std::string, std::string>> refused = {
      {"fifo", Warning(Root() / "fifo")},
      {"socket", Warning(Root() / "socket")},
  };
  if (MakeNullDevice(Root() / "device")) refused.push_back({"device", Warning(Root() / "device")});

  // A FIFO opened for reading would block here until a writer came.
  TRunResult run = Run();
  EXPECT_EQ(run.ExitStatus, 3) << run.Err;
  EXPECT_EQ(run.Err, LeftOut(static_cast<unsigned>(refused.size()), 0));
  TReadArchive archive = ReadArchive(Scratch / "out.apk");
  ExpectLines(run.Out, archive.Directory.Entries, refused);
  const std::map<std::string, std::string> expected = {{"a.txt", "abc"}};
  EXPECT_EQ(archive.Contents, expected);
}

TEST_P(WarningsTest, LinksAreFollowedExceptBackUpTheWalkPath) {
  WriteFile(Root() / "target.txt", "target bytes");
  WriteFile(Root() / "dir" / "inner.txt", "inner");
  fs::create_directory_symlink("..", Root() / "dir" / "up");
  fs::create_directory_symlink(".", Root() / "self");
  fs::create_directory_symlink("dir", Root() / "sibling");
  fs::create_symlink("target.txt", Root() / "file-link");
  fs::create_symlink("nowhere", Root() / "dangling");

  TRunResult run = Run();
  EXPECT_EQ(run.ExitStatus, 3) << run.Err;
  EXPECT_EQ(run.Err, LeftOut(1, 0));
  TReadArchive archive = ReadArchive(Scratch / "out.apk");
  ExpectLines(run.Out, archive.Directory.Entries, {{"dangling", Warning(Root() / "dangling")}});
  // sibling leads to dir, which is not on its walk path, so it is walked too.
  const std::map<std::string, std::string> expected = {
      {"target.txt", "target bytes"},
      {"file-link", "target bytes"},
      {"dir\\inner.txt", "inner"},
      {"sibling\\inner.txt", "inner"},
  };
  EXPECT_EQ(archive.Contents, expected);
}

// The levels of a stored name.
std::vector<std::string> Levels(const std::string& storedName) {
  std::vector<std::string> levels(1);
  for (char c : storedName) {
    if (c == '\\') {
      levels.emplace_back();
    } else {
      levels.back() += c;
    }
  }
  return levels;
}

// 31 directories, each holding two links to the next: 2^31 paths through a
// tree of 31 files. Every directory is walked where it really lies, and once
// more at the first link that reaches it; later links are left out.
TEST_P(WarningsTest, LinksThatMultiplyTheTreeAreWalkedOncePerDirectory) {
  const unsigned kRungs = 31;
  // Rung k is the directory rK, K = k + 10, holding the file fK.
  auto name = [](char kind, unsigned k) { return kind + std::to_string(k + 10); };
  auto rungOf = [](const std::string& level) { return std::stoul(level.substr(1)) - 10; };
  for (unsigned k = 0; k < kRungs; ++k) {
    WriteFile(Root() / "real" / name('r', k) / name('f', k), "rung " + std::to_string(k));
    if (k + 1 == kRungs) continue;
    for (const char* link : {"a", "b"}) {
      fs::create_directory_symlink("../" + name('r', k + 1), Root() / "real" / name('r', k) / link);
    }
  }

  // A walk that took every path would print for hours: stop it well before.
  TRunResult run = Run({"timeout", "60"});
  ASSERT_EQ(run.ExitStatus, 0) << run.Err;
  EXPECT_EQ(run.Err, "");
  TReadArchive archive = ReadArchive(Scratch / "out.apk");
  EXPECT_EQ(run.Out, JoinLines(RecordNames(archive.Directory.Entries)));
  std::map<unsigned long, unsigned> real, throughLinks;  // arrivals by rung
  for (const auto& [storedName, contents] : archive.Contents) {
    SCOPED_TRACE(storedName);
    const std::vector<std::string> levels = Levels(storedName);
    ASSERT_GE(levels.size(), 3u);
    EXPECT_EQ(levels.front(), "real");
    const unsigned long from = rungOf(levels[1]);
    const unsigned long to = rungOf(levels.back());
    EXPECT_EQ(contents, "rung " + std::to_string(to));
    // From where rung j really lies, one link level per rung down to k.
    EXPECT_EQ(levels.size(), 3 + to - from);
    for (std::size_t i = 2; i + 1 < levels.size(); ++i) {
      EXPECT_TRUE(levels[i] == "a" || levels[i] == "b") << levels[i];
    }
    ++(levels.size() == 3 ? real : throughLinks)[to];
  }
  for (unsigned k = 0; k < kRungs; ++k) {
    EXPECT_EQ(real[k], 1u) << k;
    EXPECT_EQ(throughLinks[k], k == 0 ? 0u : 1u) << k;
  }
}

TEST_P(WarningsTest, NamesHoldingABackslashAreRefused) {
  WriteFile(Root() / "plain.txt", "plain");
  WriteFile(Root() / "back\\slash.txt", "a file named with a backslash");
  WriteFile(Root() / "dir\\name" / "below.txt", "never reached");
  // Stored as is, this file would collide with the one just above.
  WriteFile(Root() / "dir" / "name\\below.txt", "also refused");

  TRunResult run = Run();
  EXPECT_EQ(run.ExitStatus, 3) << run.Err;
  EXPECT_EQ(run.Err, LeftOut(2, 1));
  TReadArchive archive = ReadArchive(Scratch / "out.apk");
  ExpectLines(run.Out, archive.Directory.Entries,
              {
                  {"back\\slash.txt", Warning(Root() / "back\\slash.txt")},
                  {"", Warning(Root() / "dir\\name")},
                  {"dir\\name\\below.txt", Warning(Root() / "dir" / "name\\below.txt")},
              });
  const std::map<std::string, std::string> expected = {{"plain.txt", "plain"}};
  EXPECT_EQ(archive.Contents, expected);
}

TEST_P(WarningsTest, ControlBytesInNamesAreEscapedOnTheConsoleOnly) {
  WriteFile(Root() / "bell\x07.txt", "rings");
  WriteFile(Root() / "two\nlines" / "tab\t.txt", "tabbed");

  TRunResult run = Run();
  EXPECT_EQ(run.ExitStatus, 0) << run.Err;
  TReadArchive archive = ReadArchive(Scratch / "out.apk");
  std::vector<std::string> shown;
  for (const std::string& name : RecordNames(archive.Directory.Entries)) {
    shown.push_back(name == "bell\x07.txt" ? "bell\\x07.txt" : "two\\x0Alines\\tab\\x09.txt");
  }
  EXPECT_EQ(run.Out, JoinLines(shown));
  EXPECT_EQ(archive.Contents, TreeContents(Root()));
}

INSTANTIATE_TEST_SUITE_P(Programs, WarningsTest, ::testing::ValuesIn(Programs()), ProgramName);

// Runs as user 65534, which the file modes bind (root ignores them). That
// user cannot reach the build tree, so the program is copied next to the data.
class UnprivilegedTest : public WarningsTest {
 protected:
  void SetUp() override {
    User_ = UnprivilegedUser();
    if (!User_.Unavailable.empty()) GTEST_SKIP() << User_.Unavailable;
    Copy_ = CopyProgram(GetParam().Path, Scratch / "bin");
    fs::permissions(Scratch.Path(), fs::perms::all);
  }
  std::string Program() override { return Copy_; }
  TRunResult RunUnprivileged() { return Run(User_.Prefix); }

  TUnprivileged User_;
  std::string Copy_;
};

TEST_P(UnprivilegedTest, FileThatCannotBeOpenedIsWarnedAboutAndLeavesNoGap) {
  WriteFile(Root() / "a.txt", "first");
  WriteFile(Root() / "locked.txt", "nobody may read this");
  WriteFile(Root() / "z.txt", "last");
  fs::permissions(Root() / "locked.txt", fs::perms::none);

  TRunResult run = RunUnprivileged();
  EXPECT_EQ(run.ExitStatus, 3) << run.Err;
  EXPECT_EQ(run.Err, LeftOut(1, 0));
  TReadArchive archive = ReadArchive(Scratch / "out.apk");
  ExpectLines(run.Out, archive.Directory.Entries, {{"locked.txt", Warning(Root() / "locked.txt")}});
  const std::map<std::string, std::string> expected = {{"a.txt", "first"}, {"z.txt", "last"}};
  EXPECT_EQ(archive.Contents, expected);
  // Each member begins where the one before it ended: the refused file took
  // no room.
  std::uint32_t position = static_cast<std::uint32_t>(GetParam().HeaderLength);
  for (const TAPKEntry& entry : archive.Directory.Entries) {
    EXPECT_EQ(entry.Offset, position) << entry.Name;
    position += entry.StoredSize;
  }
  EXPECT_EQ(archive.Directory.Header.DirOffset, position);
}

// An unreadable file and an unreadable directory: both warned about and
// counted, so that a run with standard output discarded still says so.
TEST_P(UnprivilegedTest, DirectoryThatCannotBeListedIsWarnedAboutAndCounted) {
  WriteFile(Root() / "open.txt", "listed");
  WriteFile(Root() / "locked.txt", "nobody may read this");
  WriteFile(Root() / "closed" / "secret.txt", "never listed");
  WriteFile(Root() / "closed" / "deeper" / "more.txt", "never listed");
  fs::permissions(Root() / "locked.txt", fs::perms::none);
  fs::permissions(Root() / "closed", fs::perms::none);

  TRunResult run = RunUnprivileged();
  EXPECT_EQ(run.ExitStatus, 3) << run.Err;
  EXPECT_EQ(run.Err, LeftOut(1, 1));
  TReadArchive archive = ReadArchive(Scratch / "out.apk");
  ExpectLines(run.Out, archive.Directory.Entries,
              {{"locked.txt", Warning(Root() / "locked.txt")}, {"", Warning(Root() / "closed")}});
  const std::map<std::string, std::string> expected = {{"open.txt", "listed"}};
  EXPECT_EQ(archive.Contents, expected);
}

// The source root itself: the archive is finished, empty, and says so.
TEST_P(UnprivilegedTest, SourceDirectoryThatCannotBeListedIsWarnedAbout) {
  WriteFile(Root() / "secret.txt", "never listed");
  fs::permissions(Root(), fs::perms::none);

  TRunResult run = RunUnprivileged();
  EXPECT_EQ(run.ExitStatus, 3) << run.Err;
  EXPECT_EQ(run.Err, LeftOut(0, 1));
  EXPECT_EQ(run.Out, Warning(Root()) + "\n");
  EXPECT_TRUE(ReadArchive(Scratch / "out.apk").Directory.Entries.empty());
}

// Readable but not searchable: its names can be listed, nothing in it can be
// examined or opened. Each entry gets its line and the warning, but "." and
// ".." are never members, whatever the listing can tell about them.
TEST_P(UnprivilegedTest, DirectoryThatCanBeListedButNotSearchedShowsNoDotEntries) {
  WriteFile(Root() / "open.txt", "listed");
  WriteFile(Root() / "d" / "inside.txt", "cannot be opened");
  WriteFile(Root() / "d" / "sub" / "below.txt", "cannot be reached");
  fs::permissions(Root() / "d", fs::perms::owner_read | fs::perms::owner_write |
                                    fs::perms::group_read | fs::perms::others_read);

  TRunResult run = RunUnprivileged();
  EXPECT_EQ(run.ExitStatus, 3) << run.Err;
  EXPECT_EQ(run.Err, LeftOut(2, 0));
  TReadArchive archive = ReadArchive(Scratch / "out.apk");
  ExpectLines(run.Out, archive.Directory.Entries,
              {
                  {"d\\inside.txt", Warning(Root() / "d" / "inside.txt")},
                  {"d\\sub", Warning(Root() / "d" / "sub")},
              });
  const std::map<std::string, std::string> expected = {{"open.txt", "listed"}};
  EXPECT_EQ(archive.Contents, expected);
}

TEST_P(UnprivilegedTest, TargetWithoutWriteRightGetsTheTargetMessage) {
  WriteFile(Root() / "a.txt", "abc");
  WriteFile(Scratch / "readonly.apk", "kept as it is");
  fs::permissions(Scratch / "readonly.apk", fs::perms::owner_read | fs::perms::others_read);
  fs::create_directory(Scratch / "closed-dir");
  // Writable itself, but in a directory where no temporary can be made to
  // replace it.
  WriteFile(Scratch / "closed-dir" / "writable.apk", "kept as it is");
  fs::permissions(Scratch / "closed-dir" / "writable.apk", fs::perms::all);
  const auto before = Snapshot(Scratch.Path());
  for (const std::string archive :
       {"readonly.apk", "closed-dir/out.apk", "closed-dir/writable.apk"}) {
    SCOPED_TRACE(archive);
    TRunResult run = RunProgram(Copy_, {archive, "data"}, Scratch.Path(), User_.Prefix);
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_EQ(run.Out, "could not create target archive \"" + archive + "\"\n");
    EXPECT_EQ(run.Err, "");
    EXPECT_EQ(Snapshot(Scratch.Path()), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, UnprivilegedTest, ::testing::ValuesIn(Programs()), ProgramName);

}  // namespace
}  // namespace arkwell::test
