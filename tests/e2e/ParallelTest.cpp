// One worker against several: the same archive bytes, console lines, report
// and exit status for every tree and option combination, and the same lines
// and no archive when a full disk ends the run midway. The runs go through
// ParallelDriver, which takes the worker count as its first argument.
#include <gtest/gtest.h>

#include <cstdlib>
#include <tuple>

#include "support/HostFaults.h"
#include "support/Programs.h"
#include "support/SampleTrees.h"
#include "support/TestData.h"
#include "transforms/BlockCompress.h"

namespace arkwell::test {
namespace {

constexpr unsigned kSeveralWorkers = 5;
constexpr std::size_t kBlock = kDeflateBlockSize;

std::string DriverPath() {
  return ARKWELL_PARALLEL_DRIVER_PATH;
}

// Trees that matter for the pipeline beyond the common sample trees.
const std::vector<TSampleTree>& PipelineTrees() {
  static const std::vector<TSampleTree> trees = {
      {"ManySmallFiles",
       [](const fs::path& root) {
         for (unsigned i = 0; i < 400; ++i) {
           WriteFile(root / ("d" + std::to_string(i % 7)) / ("f" + std::to_string(i)),
                     Text(TextBytes(i * 13 % 900, i)));
         }
       }},
      {"LargeMembers",
       [](const fs::path& root) {
         // Sizes at the block boundaries, text and noise, between small files.
         const std::size_t sizes[] = {kBlock - 1, kBlock, kBlock + 1, 3 * kBlock + 5};
         unsigned seed = 0;
         for (std::size_t n : sizes) {
           WriteFile(root / ("text" + std::to_string(n)), Text(TextBytes(n, seed++)));
           WriteFile(root / ("small" + std::to_string(n)), Text(TextBytes(100, seed++)));
         }
         WriteFile(root / "noise", Text(NoiseBytes(2 * kBlock + 3, 9)));
       }},
      {"Fifo",
       [](const fs::path& root) {
         WriteFile(root / "a.txt", Text(TextBytes(5000, 1)));
         // Never opened: it gets the warning.
         if (!MakeFifo(root / "pipe")) ADD_FAILURE() << "cannot make a FIFO";
         WriteFile(root / "z.txt", Text(TextBytes(kBlock + 10, 2)));
       }},
  };
  return trees;
}

const TSampleTree& FindTree(const std::string& name) {
  for (const TSampleTree& tree : PipelineTrees()) {
    if (tree.Name == name) return tree;
  }
  return FindSampleTree(name);
}

std::vector<TSampleTree> AllTrees() {
  std::vector<TSampleTree> trees = SampleTrees();
  for (const TSampleTree& tree : PipelineTrees()) {
    if (IsWindowsHost() && tree.Name == "Fifo") continue;  // FIFOs are POSIX-only
    trees.push_back(tree);
  }
  return trees;
}

struct TRunOutcome {
  TRunResult Result;
  std::vector<std::uint8_t> Archive;
};

TRunOutcome RunDriver(unsigned workers, const TProgram& program,
                      const std::vector<std::string>& arguments, const fs::path& cwd,
                      const fs::path& archive, const std::string& driver = DriverPath(),
                      const std::vector<std::string>& prefix = {}) {
  std::error_code ignored;
  fs::remove(archive, ignored);
  std::vector<std::string> all = {std::to_string(workers),
                                  std::to_string(static_cast<int>(program.Generation))};
  all.insert(all.end(), arguments.begin(), arguments.end());
  TRunOutcome outcome;
  outcome.Result = RunProgram(driver, all, cwd, prefix);
  outcome.Archive = ReadBytes(archive);
  return outcome;
}

void ExpectSameRun(const TRunOutcome& one, const TRunOutcome& several) {
  EXPECT_EQ(several.Result.ExitStatus, one.Result.ExitStatus);
  EXPECT_EQ(several.Result.Out, one.Result.Out);
  EXPECT_EQ(several.Result.Err, one.Result.Err);
  EXPECT_EQ(several.Archive.size(), one.Archive.size());
  EXPECT_TRUE(several.Archive == one.Archive) << "archives differ";
}

using TTableCase = std::tuple<TSampleTree, TProgram, TOptions>;

class ParallelTable : public ::testing::TestWithParam<TTableCase> {
 protected:
  TScratchDir Scratch;
};

TEST_P(ParallelTable, SeveralWorkersGiveTheRunOfOne) {
  const auto& [tree, program, options] = GetParam();
  tree.Build(Scratch / "data");
  const std::vector<std::string> arguments = CommandLine(options, "out.apk", "data");

  const TRunOutcome one = RunDriver(1, program, arguments, Scratch.Path(), Scratch / "out.apk");
  // 3 for the trees with entries that get the warning.
  ASSERT_TRUE(one.Result.ExitStatus == 0 || one.Result.ExitStatus == 3) << one.Result.Err;
  ReadArchive(Scratch / "out.apk");  // fails the test if the archive breaks a rule
  const TRunOutcome several =
      RunDriver(kSeveralWorkers, program, arguments, Scratch.Path(), Scratch / "out.apk");
  ExpectSameRun(one, several);
}

std::string TableCaseName(const ::testing::TestParamInfo<TTableCase>& info) {
  return std::get<0>(info.param).Name + "_" + std::get<1>(info.param).Name + "_" +
         std::get<2>(info.param).Name;
}

INSTANTIATE_TEST_SUITE_P(Trees, ParallelTable,
                         ::testing::Combine(::testing::ValuesIn(AllTrees()),
                                            ::testing::ValuesIn(Programs()),
                                            ::testing::ValuesIn(OptionCombinations())),
                         TableCaseName);

using TBlocksCase = std::tuple<TProgram, TOptions>;

class ParallelBlocks : public ::testing::TestWithParam<TBlocksCase> {
 protected:
  TScratchDir Scratch;
};

TEST_P(ParallelBlocks, MembersInBlocksReadBackWhole) {
  const auto& [program, options] = GetParam();
  FindTree("LargeMembers").Build(Scratch / "data");
  const TRunOutcome several =
      RunDriver(kSeveralWorkers, program, CommandLine(options, "out.apk", "data"), Scratch.Path(),
                Scratch / "out.apk");
  ASSERT_EQ(several.Result.ExitStatus, 0) << several.Result.Err;
  EXPECT_EQ(ReadArchive(Scratch / "out.apk").Contents, TreeContents(Scratch / "data"));
}

std::string BlocksCaseName(const ::testing::TestParamInfo<TBlocksCase>& info) {
  return std::get<0>(info.param).Name + "_" + std::get<1>(info.param).Name;
}

INSTANTIATE_TEST_SUITE_P(Options, ParallelBlocks,
                         ::testing::Combine(::testing::ValuesIn(Programs()),
                                            ::testing::ValuesIn(OptionCombinations())),
                         BlocksCaseName);

class ParallelFaults : public ::testing::TestWithParam<TProgram> {
 protected:
  TScratchDir Scratch;
};

TEST_P(ParallelFaults, DiskFullMidRunGivesTheSameLinesAndLeavesNoArchive) {
  fs::create_directory(Scratch / "small");
  TTmpfsMount mount(Scratch / "small", 512 * 1024);
  if (!mount.Mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  // Members in blocks and small ones, noise that no option shortens: the
  // disk fills at the same member in every run, with members after it
  // already read and digested by the workers.
  for (unsigned i = 0; i < 12; ++i) {
    const std::size_t n = i % 3 == 0 ? kBlock + 1000 * i : 20000 + i;
    WriteFile(Scratch / "data" / ("m" + std::to_string(i)), Text(NoiseBytes(n, i)));
  }
  for (const TOptions& options : OptionCombinations()) {
    SCOPED_TRACE(options.Name);
    const std::vector<std::string> arguments = CommandLine(options, "small/out.apk", "data");
    const fs::path archive = Scratch / "small" / "out.apk";
    const TRunOutcome one = RunDriver(1, GetParam(), arguments, Scratch.Path(), archive);
    EXPECT_EQ(one.Result.ExitStatus, 1);
    // ENOSPC is 28 on Linux.
    EXPECT_NE(one.Result.Err.find("No space left on device (code 28)"), std::string::npos)
        << one.Result.Err;
    EXPECT_LT(Lines(one.Result.Out).size(), 12u);
    EXPECT_FALSE(fs::exists(archive));
    EXPECT_TRUE(TemporariesBelow(Scratch / "small").empty());
    ExpectSameRun(one, RunDriver(kSeveralWorkers, GetParam(), arguments, Scratch.Path(), archive));
  }
}

TEST_P(ParallelFaults, FileThatCannotBeOpenedGivesTheSameWarning) {
  const TUnprivileged user = UnprivilegedUser();
  if (!user.Unavailable.empty()) GTEST_SKIP() << user.Unavailable;
  // User 65534 cannot reach the build tree: the driver goes next to the data.
  const std::string driver = CopyProgram(DriverPath(), Scratch / "bin");
  fs::permissions(Scratch.Path(), fs::perms::all);
  WriteFile(Scratch / "data" / "a.txt", Text(TextBytes(3 * kBlock, 3)));
  WriteFile(Scratch / "data" / "locked.txt", "nobody may read this");
  WriteFile(Scratch / "data" / "z.txt", Text(TextBytes(700, 4)));
  fs::permissions(Scratch / "data" / "locked.txt", fs::perms::none);

  const std::vector<std::string> arguments = {"/compress", "/encrypt", "out.apk", "data"};
  const TRunOutcome one =
      RunDriver(1, GetParam(), arguments, Scratch.Path(), Scratch / "out.apk", driver, user.Prefix);
  EXPECT_EQ(one.Result.ExitStatus, 3) << one.Result.Err;
  EXPECT_EQ(one.Result.Err, "1 files and 0 directories could not be added\n");
  EXPECT_NE(one.Result.Out.find("Warning: Could not add"), std::string::npos) << one.Result.Out;
  ExpectSameRun(one, RunDriver(kSeveralWorkers, GetParam(), arguments, Scratch.Path(),
                               Scratch / "out.apk", driver, user.Prefix));
}

// Two files larger than the in-flight budget (256 MiB), stored: the second
// is admitted on its listed size, and so read, only once the first is
// committed. Reading it beside the first would need both at once, more than
// the address space allowed here. Sparse files and /dev/null as the archive
// keep the run off the disk.
TEST_P(ParallelFaults, FilesAreReadOnlyOnceTheBudgetAdmitsThem) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer reserves more address space than the limit allows";
#endif
  if (IsWindowsHost()) GTEST_SKIP() << "the address-space limit is set with POSIX prlimit";
  if (std::system("prlimit --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "prlimit missing";
  const std::uint64_t size = std::uint64_t{384} << 20;
  for (const std::string name : {"a.bin", "b.bin"}) {
    WriteFile(Scratch / "data" / name, "");
    std::error_code refused;
    fs::resize_file(Scratch / "data" / name, size, refused);
    if (refused) GTEST_SKIP() << "no sparse files of " << size << " bytes here";
  }
  // One member and a half: the program itself needs a few tens of MiB.
  const std::vector<std::string> limit = {"prlimit", "--as=" + std::to_string(size * 3 / 2), "--"};
  // Scrambled, each member is held whole; stored as it is, it is read in
  // pieces by its commit.
  for (const std::string option : {"/encrypt", "/"}) {
    SCOPED_TRACE(option);
    std::vector<std::string> arguments = {"2",
                                          std::to_string(static_cast<int>(GetParam().Generation))};
    if (option != "/") arguments.push_back(option);
    arguments.insert(arguments.end(), {"--", "/dev/null", "data"});
    const TRunResult run = RunProgram(DriverPath(), arguments, Scratch.Path(), limit);
    EXPECT_EQ(run.ExitStatus, 0) << run.Err;
    EXPECT_EQ(run.Err, "");
    EXPECT_EQ(Lines(run.Out).size(), 2u) << run.Out;
  }
}

// Members not yet read hold the openers of their directories, a descriptor
// each: with one file in each of many directories, and few descriptors
// allowed, several workers still give the run of one, with no file left out
// for want of a descriptor.
TEST_P(ParallelFaults, FewDescriptorsGiveTheRunOfOne) {
  if (IsWindowsHost()) GTEST_SKIP() << "the descriptor limit is set with POSIX prlimit";
  if (std::system("prlimit --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "prlimit missing";
  for (unsigned i = 0; i < 300; ++i) {
    const std::string n = std::to_string(i);
    WriteFile(Scratch / "data" / ("d" + n) / ("f" + n),
              Text(TextBytes(i % 7 == 0 ? kBlock + i : 900, i)));
  }
  const std::vector<std::string> limit = {"prlimit", "--nofile=100", "--"};
  for (const TOptions& options : OptionCombinations()) {
    // Stored as it is, large members are opened only by their commits;
    // compressed, on the walk's thread or a worker.
    if (options.Compress != options.Scramble) continue;
    SCOPED_TRACE(options.Name);
    const std::vector<std::string> arguments = CommandLine(options, "out.apk", "data");
    const fs::path archive = Scratch / "out.apk";
    const TRunOutcome one =
        RunDriver(1, GetParam(), arguments, Scratch.Path(), archive, DriverPath(), limit);
    ASSERT_EQ(one.Result.ExitStatus, 0) << one.Result.Err;
    EXPECT_EQ(one.Result.Out.find("Warning"), std::string::npos) << one.Result.Out;
    ExpectSameRun(one, RunDriver(kSeveralWorkers, GetParam(), arguments, Scratch.Path(), archive,
                                 DriverPath(), limit));
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, ParallelFaults, ::testing::ValuesIn(Programs()), ProgramName);

}  // namespace
}  // namespace arkwell::test
