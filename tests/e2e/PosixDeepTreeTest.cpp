// Trees deeper than any path the host takes whole, and chains of directories
// reached through links: every file is archived, in walk order, and extracts
// back identically; a file refused at the bottom is warned about with its
// whole absolute path. The trees are made, read and removed one level at a time
// relative to open directories, since their paths are too long for the OS.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <tuple>

#include "support/ArchiveImage.h"
#include "support/Programs.h"
#include "support/TestData.h"

namespace arkwell::test {
namespace {

using TContents = std::map<std::string, std::string>;

void WriteFileAt(int directory, const std::string& name, const std::string& bytes) {
  int fd = ::openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << name;
  EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

// Opens name below directory and closes directory: the walk down holds one.
int Descend(int directory, const char* name) {
  int child = ::openat(directory, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  ::close(directory);
  return child;
}

std::vector<std::string> NamesAt(int directory) {
  std::vector<std::string> names;
  DIR* dir = ::fdopendir(::dup(directory));
  if (dir == nullptr) return names;
  ::rewinddir(dir);
  while (const dirent* item = ::readdir(dir)) {
    const std::string name = item->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

// Visits every regular file below root (links not followed), holding one
// directory open at a time. onFile gets the open directory, the file's name
// and its stored name. With remove, every entry goes once visited, root
// included.
void VisitTree(const fs::path& root,
               const std::function<void(int, const std::string&, const std::string&)>& onFile,
               bool remove) {
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  std::vector<std::string> levels;                  // from root to the open directory
  std::vector<std::vector<std::string>> unvisited;  // subdirectories of each level
  std::string prefix;
  auto list = [&] {
    unvisited.emplace_back();
    for (const std::string& name : NamesAt(fd)) {
      struct stat st;
      if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        unvisited.back().push_back(name);
        continue;
      }
      if (onFile && S_ISREG(st.st_mode)) onFile(fd, name, prefix + name);
      if (remove) ::unlinkat(fd, name.c_str(), 0);
    }
  };
  list();
  while (fd >= 0) {
    if (!unvisited.back().empty()) {
      levels.push_back(unvisited.back().back());
      unvisited.back().pop_back();
      fd = Descend(fd, levels.back().c_str());
      prefix += levels.back() + '\\';
      list();
      continue;
    }
    unvisited.pop_back();
    if (levels.empty()) {
      ::close(fd);
      if (remove) ::rmdir(root.c_str());
      return;
    }
    int parent = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = parent;
    if (remove) ::unlinkat(fd, levels.back().c_str(), AT_REMOVEDIR);
    prefix.resize(prefix.size() - levels.back().size() - 1);
    levels.pop_back();
  }
}

TContents ReadTree(const fs::path& root) {
  TContents contents;
  VisitTree(
      root,
      [&](int directory, const std::string& name, const std::string& storedName) {
        int fd = ::openat(directory, name.c_str(), O_RDONLY | O_CLOEXEC);
        std::string& bytes = contents[storedName];
        char chunk[4096];
        ssize_t n;
        while (fd >= 0 && (n = ::read(fd, chunk, sizeof chunk)) > 0) {
          bytes.append(chunk, static_cast<std::size_t>(n));
        }
        if (fd >= 0) ::close(fd);
      },
      false);
  return contents;
}

// Removes a tree that fs::remove_all cannot reach, also when a test fails.
class TRemoveAtEnd {
 public:
  explicit TRemoveAtEnd(std::vector<fs::path> roots) : Roots_(std::move(roots)) {}
  ~TRemoveAtEnd() {
    for (const fs::path& root : Roots_) VisitTree(root, {}, true);
  }

 private:
  std::vector<fs::path> Roots_;
};

// What a run over a deep tree must give.
struct TExpected {
  TContents Contents;
  // A progress line and the warning that follows it, when a file is refused.
  std::vector<std::pair<std::string, std::string>> Refused;
};

// A chain of directories each named level, levels deep below root; the
// levels listed hold the files a, b and c (three, so that at nearly every
// such level one of them is listed after the subdirectory), and the bottom
// one a FIFO, whose warning shows its whole absolute path.
TExpected MakeChain(const fs::path& root, std::size_t depth, const std::string& level,
                    const std::vector<std::size_t>& withFiles) {
  TExpected expected;
  fs::create_directories(root);
  std::string absolute = fs::canonical(root).string() + '/';
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::string prefix;
  std::size_t next = 0;
  for (std::size_t k = 0; k < depth && fd >= 0; ++k) {
    if (next < withFiles.size() && withFiles[next] == k) {
      ++next;
      for (const std::string name : {"a", "b", "c"}) {
        const std::string bytes = name + " at level " + std::to_string(k) + "\n";
        WriteFileAt(fd, name, bytes);
        expected.Contents[prefix + name] = bytes;
      }
    }
    if (k + 1 == depth) break;
    EXPECT_EQ(::mkdirat(fd, level.c_str(), 0755), 0) << k;
    fd = Descend(fd, level.c_str());
    prefix += level + '\\';
    absolute += level + '/';
  }
  if (fd >= 0 && ::mkfifoat(fd, "pipe", 0644) == 0) {
    expected.Refused.push_back(
        {prefix + "pipe", "Warning: Could not add \"" + absolute + "pipe\""});
  } else {
    ADD_FAILURE() << "cannot make a FIFO at the bottom";
  }
  if (fd >= 0) ::close(fd);
  EXPECT_EQ(next, withFiles.size()) << "the chain could not be made";
  return expected;
}

std::vector<std::size_t> EveryLevel(std::size_t depth) {
  std::vector<std::size_t> levels(depth);
  for (std::size_t k = 0; k < depth; ++k) levels[k] = k;
  return levels;
}

struct TDeepTree {
  std::string Name;
  // Makes the tree at data below scratch.
  std::function<TExpected(const fs::path& scratch)> Make;
};

void PrintTo(const TDeepTree& tree, std::ostream* out) {
  *out << tree.Name;
}

const std::vector<TDeepTree>& DeepTrees() {
  static const std::vector<TDeepTree> trees = {
      // 20 levels of 250-byte names: the paths pass 4096 bytes halfway down.
      {"LongNames",
       [](const fs::path& scratch) {
         return MakeChain(scratch / "data", 20, std::string(250, 'n'), EveryLevel(20));
       }},
      // Far more levels than the walk holds open: files at the levels it
      // releases and takes up again, and at the bottom.
      {"TwentyThousandLevels",
       [](const fs::path& scratch) {
         return MakeChain(scratch / "data", 20000, "d", {0, 63, 64, 65, 200, 1000, 19999});
       }},
      // 100 directories side by side, each leading to the next through a
      // link: walked as one chain whose levels all lie behind links.
      {"LevelsThroughLinks",
       [](const fs::path& scratch) {
         TExpected expected;
         std::string prefix = "start\\";
         for (unsigned k = 0; k < 100; ++k) {
           const fs::path directory = scratch / "chain" / ("d" + std::to_string(k));
           const std::string bytes = "level " + std::to_string(k) + "\n";
           WriteFile(directory / "f", bytes);
           expected.Contents[prefix + "f"] = bytes;
           if (k + 1 < 100) {
             fs::create_directory_symlink("../d" + std::to_string(k + 1), directory / "next");
           }
           prefix += "next\\";
         }
         fs::create_directories(scratch / "data");
         fs::create_directory_symlink("../chain/d0", scratch / "data" / "start");
         return expected;
       }},
  };
  return trees;
}

using TDeepCase = std::tuple<TDeepTree, TProgram>;

// Tens of thousands of directories are made and removed per case: on a
// tmpfs that is a fraction of what a disk file system takes (with online
// discard, ten times as long), so the trees go there when the host has one.
fs::path ScratchBase() {
  std::error_code missing;
  if (fs::is_directory("/dev/shm", missing) && ::access("/dev/shm", W_OK) == 0) return "/dev/shm";
  return fs::temp_directory_path();
}

class DeepTreeTest : public ::testing::TestWithParam<TDeepCase> {
 protected:
  TScratchDir Scratch{ScratchBase()};
  TRemoveAtEnd Removal{{Scratch / "data", Scratch / "out"}};
};

TEST_P(DeepTreeTest, EveryFileIsArchivedAndExtractsBackIdentically) {
  const auto& [tree, program] = GetParam();
  const TExpected expected = tree.Make(Scratch.Path());
  // Few descriptors: a walk that held every level open would run out.
  std::vector<std::string> prefix;
  if (std::system("prlimit --version >/dev/null 2>&1") == 0)
    prefix = {"prlimit", "--nofile=128", "--"};

  TRunResult run = RunProgram(program.Path, {"/compress", "/encrypt", "out.apk", "data"},
                              Scratch.Path(), prefix);
  // Files refused by name leave the archive finished but incomplete.
  const std::size_t refused = expected.Refused.size();
  ASSERT_EQ(run.ExitStatus, refused == 0 ? 0 : 3) << run.Err;
  EXPECT_EQ(run.Err, refused == 0 ? ""
                                  : std::to_string(refused) +
                                        " files and 0 directories could not be added\n");
  TReadArchive archive = ReadArchive(Scratch / "out.apk");
  std::vector<std::string> lines = Lines(run.Out);
  for (const auto& [line, warning] : expected.Refused) {
    auto at = std::find(lines.begin(), lines.end(), line);
    ASSERT_TRUE(at != lines.end() && at + 1 != lines.end()) << "no line for " << line;
    EXPECT_TRUE(at[1] == warning) << "warning: " << at[1].substr(0, 200) << "...";
    lines.erase(at, at + 2);
  }
  EXPECT_TRUE(lines == RecordNames(archive.Directory.Entries)) << "lines and records differ";
  EXPECT_TRUE(archive.Contents == expected.Contents)
      << archive.Contents.size() << " of " << expected.Contents.size() << " files archived";

  TRunResult unpacked = RunProgram(ArkwellUnpackPath(), {"out.apk", "out"}, Scratch.Path());
  EXPECT_EQ(unpacked.ExitStatus, 0);
  EXPECT_EQ(unpacked.Err, "");
  EXPECT_TRUE(ReadTree(Scratch / "out") == expected.Contents) << "the extracted tree differs";
}

std::string DeepCaseName(const ::testing::TestParamInfo<TDeepCase>& info) {
  return std::get<0>(info.param).Name + "_" + std::get<1>(info.param).Name;
}

INSTANTIATE_TEST_SUITE_P(Trees, DeepTreeTest,
                         ::testing::Combine(::testing::ValuesIn(DeepTrees()),
                                            ::testing::ValuesIn(Programs())),
                         DeepCaseName);

// One member below 100,000 levels (a name of 200 KB): nothing extraction
// keeps for a level (its path for messages, its alias hash) is remade for
// each level below it, and nothing is released by as many nested calls as
// the name has levels. bench/extract.sh times 250,000 levels.
TEST(DeepMember, AMemberOfAHundredThousandLevelsExtracts) {
  std::string name;
  for (int i = 0; i < 100'000; ++i) name += "d\\";
  name += "f";
  TScratchDir scratch;
  WriteFile(scratch / "deep.apk",
            Text(BuildArchiveImage(TFormatGeneration::Two, {{name, "deep"}})));
  const TRemoveAtEnd remove({scratch / "out"});
  const TRunResult result = RunProgram(ArkwellUnpackPath(), {"deep.apk", "out"}, scratch.Path());
  EXPECT_EQ(result.ExitStatus, 0) << result.Err.substr(0, 300);
  EXPECT_EQ(result.Err, "");
  EXPECT_TRUE(result.Out == name + "\n") << result.Out.size() << " bytes of output";
  EXPECT_TRUE(ReadTree(scratch / "out") == (TContents{{name, "deep"}}));
}

}  // namespace
}  // namespace arkwell::test
