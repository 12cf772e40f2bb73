// What a run leaves at the archive's path on POSIX hosts: a link there keeps
// pointing where it did, and the archive it replaces keeps its permission
// bits and owner.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "support/Programs.h"

namespace arkwell::test {
namespace {

class ArchiveTargetTest : public ::testing::TestWithParam<TProgram> {};

struct TLinkedArchive {
  std::string Name;
  std::string ArchivePath;
  std::function<void(const fs::path& scratch)> Prepare;
  std::string WrittenTo;  // where the archive lands
};

// The archive replaces what a link at its path leads to, never the link:
// the links keep pointing where they did.
TEST_P(ArchiveTargetTest, LinkAtTheArchivePathKeepsPointingWhereItDid) {
  const std::vector<TLinkedArchive> cases = {
      {"to an archive", "link.apk",
       [](const fs::path& scratch) {
         WriteFile(scratch / "real" / "target.apk", "older");
         fs::create_symlink("real/target.apk", scratch / "link.apk");
       },
       "real/target.apk"},
      {"dangling", "link.apk",
       [](const fs::path& scratch) {
         fs::create_directory(scratch / "real");
         fs::create_symlink("real/target.apk", scratch / "link.apk");
       },
       "real/target.apk"},
      {"a chain, relative to each link", "chain.apk",
       [](const fs::path& scratch) {
         WriteFile(scratch / "real" / "target.apk", "older");
         fs::create_symlink("target.apk", scratch / "real" / "link.apk");
         fs::create_symlink("real/link.apk", scratch / "chain.apk");
       },
       "real/target.apk"},
  };
  for (const TLinkedArchive& linked : cases) {
    SCOPED_TRACE(linked.Name);
    TScratchDir scratch;
    WriteFile(scratch / "data" / "a.txt", "abc");
    linked.Prepare(scratch.Path());
    std::map<std::string, std::string> links;
    for (const auto& [path, what] : Snapshot(scratch.Path())) {
      if (what.starts_with("-> ")) links[path] = what;
    }
    TRunResult run = RunProgram(GetParam().Path, {linked.ArchivePath, "data"}, scratch.Path());
    EXPECT_EQ(run.ExitStatus, 0) << run.Err;
    const auto after = Snapshot(scratch.Path());
    for (const auto& [path, what] : links) {
      ASSERT_TRUE(after.contains(path)) << path;
      EXPECT_EQ(after.at(path), what) << path;
    }
    const std::map<std::string, std::string> expected = {{"a.txt", "abc"}};
    EXPECT_EQ(ReadArchive(scratch / linked.WrittenTo).Contents, expected);
    EXPECT_TRUE(TemporariesBelow(scratch.Path()).empty());
  }
}

// A replaced archive keeps its permission bits; a new one gets what the
// umask leaves of 0666, as a created file does.
TEST_P(ArchiveTargetTest, ArchiveKeepsThePermissionBitsOfTheOneItReplaces) {
  using fs::perms;
  TScratchDir scratch;
  WriteFile(scratch / "data" / "a.txt", "abc");
  WriteFile(scratch / "old.apk", "older");
  // 0604: no umask gives that from 0666 with 027.
  const perms old = perms::owner_read | perms::owner_write | perms::others_read;
  fs::permissions(scratch / "old.apk", old);
  const std::vector<std::string> umask027 = {"sh", "-c", "umask 027 && exec \"$0\" \"$@\""};
  for (const auto& [archive, expected] :
       {std::pair{"old.apk", old},
        std::pair{"new.apk", perms::owner_read | perms::owner_write | perms::group_read}}) {
    SCOPED_TRACE(archive);
    TRunResult run = RunProgram(GetParam().Path, {archive, "data"}, scratch.Path(), umask027);
    EXPECT_EQ(run.ExitStatus, 0) << run.Err;
    EXPECT_EQ(fs::status(scratch / archive).permissions(), expected);
    EXPECT_EQ(ReadArchive(scratch / archive).Directory.Entries.size(), 1u);
  }
}

// Run as root over another user's archive: the new one is still theirs, so
// that they can read it as they read the old one.
TEST_P(ArchiveTargetTest, ArchiveKeepsTheOwnerOfTheOneItReplaces) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  TScratchDir scratch;
  WriteFile(scratch / "data" / "a.txt", "abc");
  WriteFile(scratch / "old.apk", "older");
  ASSERT_EQ(::chown((scratch / "old.apk").c_str(), 65534, 65534), 0);
  fs::permissions(scratch / "old.apk", fs::perms::owner_read | fs::perms::owner_write);
  TRunResult run = RunProgram(GetParam().Path, {"old.apk", "data"}, scratch.Path());
  EXPECT_EQ(run.ExitStatus, 0) << run.Err;
  struct stat st {};
  ASSERT_EQ(::stat((scratch / "old.apk").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(ReadArchive(scratch / "old.apk").Directory.Entries.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Programs, ArchiveTargetTest, ::testing::ValuesIn(Programs()), ProgramName);

}  // namespace
}  // namespace arkwell::test
