// The member pipeline on several workers against the one-thread pipeline:
// the same archive bytes and entries, the same error at the same member, and
// a clean stop when a commit fails while workers are busy.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "archiver/MemberPipeline.h"
#include "archiver/MemberWriter.h"
#include "archiver/ParallelPipeline.h"
#include "platform/Errors.h"
#include "support/TestSupport.h"
#include "transforms/BlockCompress.h"
#include "transforms/Seeds.h"

namespace arkwell {
namespace {

using test::TScratchDir;

constexpr std::uint32_t kDataStart = 13;

// Members with empty stored names print no progress line, which keeps the
// test's output quiet; everything else about them is ordinary.
TMember MemberOf(std::size_t n, unsigned seed, bool text) {
  std::mt19937 random(seed);
  TMember member;
  member.Data.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    member.Data[i] = text ? static_cast<std::uint8_t>("abcdefgh\n"[random() % 9])
                          : static_cast<std::uint8_t>(random());
  }
  member.OriginalSize = static_cast<std::uint32_t>(n);
  return member;
}

// Small and empty members between ones that cross block boundaries.
std::vector<TMember> Members() {
  const std::size_t sizes[] = {0,
                               1,
                               5000,
                               kDeflateBlockSize - 1,
                               kDeflateBlockSize + 1,
                               0,
                               3 * kDeflateBlockSize + 7,
                               300,
                               2 * kDeflateBlockSize,
                               17};
  std::vector<TMember> members;
  unsigned seed = 0;
  for (std::size_t n : sizes) members.push_back(MemberOf(n, seed, seed % 3 != 1)), ++seed;
  return members;
}

struct TRun {
  std::string Archive;
  TAPKEntries Entries;
  std::string Error;  // what Add or Finish raised
  std::size_t AddsReturned = 0;
};

// Feeds members through a pipeline into a fresh archive file.
TRun RunPipeline(const TScratchDir& dir, const std::string& name, std::vector<TMember> members,
                 bool compress, unsigned workers, std::size_t budget) {
  TRun run;
  const test::fs::path path = dir / name;
  std::optional<platform::TFile> file = platform::TFile::Create(path.string());
  EXPECT_TRUE(file);
  TMemberWriter writer(*file, kDataStart, MakeKeying(TFormatGeneration::Three), true, true);
  try {
    std::unique_ptr<TMemberPipeline> pipeline =
        workers == 1 ? MakeMemberPipeline(writer, compress, 1)
                     : std::make_unique<TParallelPipeline>(writer, compress, workers, budget);
    for (TMember& member : members) {
      pipeline->Add(std::move(member));
      ++run.AddsReturned;
    }
    pipeline->Finish();
  } catch (const EError& error) {
    run.Error = error.what();
  }
  file->Close();
  run.Archive = test::ReadFile(path);
  run.Entries = writer.Entries();
  return run;
}

void ExpectSameEntries(const TAPKEntries& a, const TAPKEntries& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].Offset, b[i].Offset) << i;
    EXPECT_EQ(a[i].StoredSize, b[i].StoredSize) << i;
    EXPECT_EQ(a[i].Flags, b[i].Flags) << i;
    EXPECT_EQ(a[i].OriginalSize, b[i].OriginalSize) << i;
    EXPECT_EQ(a[i].Crc, b[i].Crc) << i;
  }
}

struct TConfig {
  unsigned Workers;
  std::size_t Budget;
};

TEST(Pipeline, SeveralWorkersWriteTheArchiveOfOne) {
  TScratchDir dir;
  // A budget of one byte admits one member at a time; 300 KiB holds a few
  // small members but never two large ones; 256 MiB holds them all.
  const TConfig configs[] = {{2, 1}, {4, 300 * 1024}, {8, std::size_t{256} << 20}};
  for (bool compress : {false, true}) {
    const TRun serial = RunPipeline(dir, "serial", Members(), compress, 1, 0);
    ASSERT_EQ(serial.Error, "");
    for (const TConfig& config : configs) {
      SCOPED_TRACE("compress " + std::to_string(compress) + ", " + std::to_string(config.Workers) +
                   " workers, budget " + std::to_string(config.Budget));
      const TRun parallel =
          RunPipeline(dir, "parallel", Members(), compress, config.Workers, config.Budget);
      EXPECT_EQ(parallel.Error, "");
      EXPECT_EQ(parallel.Archive, serial.Archive);
      ExpectSameEntries(parallel.Entries, serial.Entries);
    }
  }
}

// The walk admits each file on its listed size before it reads it, so that a
// file is never read while the members in flight leave no room for it.
TEST(Pipeline, AdmitCommitsEarlierMembersUntilTheListedSizeFits) {
  const std::size_t n = 3 * kDeflateBlockSize;
  for (bool compress : {false, true}) {
    SCOPED_TRACE(compress ? "compressed" : "stored");
    TScratchDir dir;
    std::optional<platform::TFile> file = platform::TFile::Create((dir / "archive").string());
    ASSERT_TRUE(file);
    TMemberWriter writer(*file, kDataStart, MakeKeying(TFormatGeneration::Three), true, false);
    // Room for two members of n bytes, each charged twice when compressed,
    // and their overhead; not for a third.
    const std::size_t budget = 2 * n * (compress ? 2 : 1) + 4096;
    TParallelPipeline pipeline(writer, compress, 2, budget);
    pipeline.Add(MemberOf(n, 1, true));
    pipeline.Add(MemberOf(n, 2, true));
    pipeline.Admit(n);
    EXPECT_GE(writer.Entries().size(), 1u);
    pipeline.Admit(2 * n);
    EXPECT_EQ(writer.Entries().size(), 2u);
    // Larger than the whole budget: admitted at once, nothing being in flight.
    pipeline.Admit(10 * budget);
    pipeline.Add(MemberOf(n, 3, true));
    pipeline.Finish();
    EXPECT_EQ(writer.Entries().size(), 3u);
  }
}

TEST(Pipeline, AMemberThatFailedToReadStopsTheRunThere) {
  TScratchDir dir;
  std::vector<TMember> members = Members();
  const std::size_t failing = 6;
  members[failing].Data.clear();
  members[failing].Failure =
      std::make_exception_ptr(EInOutError("read", "six", EInOutError::kShortTransferCode, "short"));

  const TRun serial = RunPipeline(dir, "serial", members, true, 1, 0);
  const TRun parallel = RunPipeline(dir, "parallel", members, true, 4, std::size_t{256} << 20);
  EXPECT_NE(serial.Error, "");
  EXPECT_EQ(parallel.Error, serial.Error);
  // Add raised for the failing member itself: the walk reads nothing past it.
  EXPECT_EQ(parallel.AddsReturned, failing);
  EXPECT_EQ(parallel.Entries.size(), failing);
  EXPECT_EQ(parallel.Archive, serial.Archive);
  ExpectSameEntries(parallel.Entries, serial.Entries);
}

TEST(Pipeline, AFailedWriteStopsBusyWorkersCleanly) {
  // /dev/full fails every write with ENOSPC, while many members in blocks
  // are still being compressed.
  std::optional<platform::TFile> full = platform::TFile::Create("/dev/full");
  if (!full) GTEST_SKIP() << "no /dev/full here";
  TMemberWriter writer(*full, kDataStart, MakeKeying(TFormatGeneration::Two), false, false);
  bool raised = false;
  try {
    TParallelPipeline pipeline(writer, true, 4, std::size_t{256} << 20);
    for (unsigned i = 0; i < 24; ++i) {
      pipeline.Add(MemberOf(2 * kDeflateBlockSize + i, i, true));
    }
    pipeline.Finish();
  } catch (const EInOutError&) {
    raised = true;
  }
  EXPECT_TRUE(raised);
  EXPECT_TRUE(writer.Entries().empty());
}

}  // namespace
}  // namespace arkwell
