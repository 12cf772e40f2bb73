// The member pipeline on several workers against the one-thread pipeline:
// the same archive bytes, directory included, the same error at the same member, and
// a clean stop when a commit fails while workers are busy, a streamed member
// that shrank, and members past the held-whole size read twice.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/Limits.h"
#include "engine/MemberPipeline.h"
#include "engine/MemberWriter.h"
#include "engine/ParallelPipeline.h"
#include "engine/Scheduler.h"
#include "format/ArchiveWriter.h"
#include "format/ByteSink.h"
#include "format/Directory.h"
#include "format/Header.h"
#include "platform/Errors.h"
#include "platform/File.h"
#include "support/TestData.h"
#include "support/TestSupport.h"
#include "transforms/BlockCompress.h"
#include "transforms/ForcedDeflater.h"

namespace arkwell {
namespace {

// The outcome of each notice, in the order given.
class TRecordedNotices final : public TFileNotices {
 public:
  void Notice(const TFileNotice& notice) override { Outcomes.push_back(notice.Outcome); }

  std::vector<TFileOutcome> Outcomes;
};

// Members with empty stored names, so that the directory's size counts them
// (CommittedMembers); everything else about them is ordinary.
TMember MemberOf(std::size_t n, unsigned seed, bool text) {
  TMember member;
  member.Data = text ? test::TextBytes(n, seed) : test::NoiseBytes(n, seed);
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
  TBuffer Archive;
  std::string Error;  // what Add or Finish raised
  std::size_t AddsReturned = 0;
  std::vector<TFileOutcome> Outcomes;  // of the notices given
};

// Feeds members through a pipeline into an archive in memory. The archive is
// finished even when the pipeline raised (for a member's own failure, before
// the format writer saw it), so that its directory lists what was committed.
TRun RunPipeline(std::vector<TMember> members, bool compress, unsigned workers,
                 std::size_t budget) {
  TRun run;
  TMemorySink sink(run.Archive);
  TSerialDeflater directory;
  TArchiveWriter archive(sink, WriterRules(TFormatGeneration::Three), directory);
  TRecordedNotices notices;
  TMemberWriter writer(archive, compress, true, notices);
  TScheduler scheduler(workers);
  try {
    std::unique_ptr<TMemberPipeline> pipeline =
        workers == 1 ? MakeMemberPipeline(writer, compress, nullptr)
                     : std::make_unique<TParallelPipeline>(writer, compress, scheduler, budget);
    for (TMember& member : members) {
      pipeline->Add(std::move(member));
      ++run.AddsReturned;
    }
    pipeline->Finish();
  } catch (const EError& error) {
    run.Error = error.what();
  }
  archive.Finish();
  run.Outcomes = notices.Outcomes;
  return run;
}

// How many members a finished archive of members with empty names holds:
// each of their records is the fixed part alone.
std::size_t CommittedMembers(const TBuffer& archive) {
  std::optional<TAPKHeader> header = ParseHeader(archive);
  EXPECT_TRUE(header);
  return header ? header->DirSize / kRecordFixedLength : 0;
}

// Takes the header, then fails every write as a full disk does.
class TFullAfterHeader final : public TByteSink {
 public:
  void Write(std::span<const std::uint8_t>) override {
    if (Writes++ > 0) throw EInOutError("write", "full", 28, "No space left on device");
  }
  void SeekToStart() override { ADD_FAILURE() << "finished"; }

  int Writes = 0;
};

struct TConfig {
  unsigned Workers;
  std::size_t Budget;
};

TEST(Pipeline, SeveralWorkersWriteTheArchiveOfOne) {
  // A budget of one byte admits one member at a time; 300 KiB holds a few
  // small members but never two large ones; 256 MiB holds them all.
  const TConfig configs[] = {{2, 1}, {4, 300 * 1024}, {8, std::size_t{256} << 20}};
  for (bool compress : {false, true}) {
    const TRun serial = RunPipeline(Members(), compress, 1, 0);
    ASSERT_EQ(serial.Error, "");
    EXPECT_EQ(CommittedMembers(serial.Archive), Members().size());
    for (const TConfig& config : configs) {
      SCOPED_TRACE("compress " + std::to_string(compress) + ", " + std::to_string(config.Workers) +
                   " workers, budget " + std::to_string(config.Budget));
      const TRun parallel = RunPipeline(Members(), compress, config.Workers, config.Budget);
      EXPECT_EQ(parallel.Error, "");
      EXPECT_EQ(parallel.Archive, serial.Archive);  // the directory included
    }
  }
}

// Counts the members written: each write after the header's is one
// member's stored bytes (members that are not empty). Commits run on a
// thread of their own, so the count is read across threads.
class TCountingSink final : public TByteSink {
 public:
  void Write(std::span<const std::uint8_t>) override { ++Writes_; }
  void SeekToStart() override {}
  std::size_t Members() const { return Writes_ - 1; }

 private:
  std::atomic<std::size_t> Writes_ = 0;
};

// The walk admits each file on its listed size before it reads it, so that a
// file is never read while the members in flight leave no room for it.
TEST(Pipeline, AdmitCommitsEarlierMembersUntilTheListedSizeFits) {
  const std::size_t n = 3 * kDeflateBlockSize;
  // Stored: a member holds all its bytes until its commit. (A compressed one
  // is charged only its stream once digested, so room can come before any
  // commit; the budget itself is what the parallel table above checks.)
  for (bool compress : {false}) {
    SCOPED_TRACE(compress ? "compressed" : "stored");
    TCountingSink sink;
    TSerialDeflater directory;
    TArchiveWriter archive(sink, WriterRules(TFormatGeneration::Three), directory);
    // Scrambled, so that stored members are held whole too, not streamed.
    TRecordedNotices notices;
    TMemberWriter writer(archive, compress, true, notices);
    // Room for two members of n bytes, each charged twice when compressed,
    // and their overhead; not for a third.
    const std::size_t budget = 2 * n * (compress ? 2 : 1) + 4096;
    TScheduler scheduler(2);
    TParallelPipeline pipeline(writer, compress, scheduler, budget);
    pipeline.Add(MemberOf(n, 1, true));
    pipeline.Add(MemberOf(n, 2, true));
    pipeline.Admit(n);
    EXPECT_GE(sink.Members(), 1u);
    pipeline.Admit(2 * n);
    EXPECT_EQ(sink.Members(), 2u);
    // Larger than the whole budget: admitted at once, nothing being in flight.
    pipeline.Admit(10 * budget);
    pipeline.Add(MemberOf(n, 3, true));
    pipeline.Finish();
    EXPECT_EQ(sink.Members(), 3u);
  }
}

TEST(Pipeline, AMemberThatFailedToReadStopsTheRunThere) {
  const std::size_t failing = 6;
  const auto members = [] {
    std::vector<TMember> list = Members();
    list[failing].Data.clear();
    list[failing].Failure = std::make_exception_ptr(
        EInOutError("read", "six", EInOutError::kShortTransferCode, "short"));
    return list;
  };

  const TRun serial = RunPipeline(members(), true, 1, 0);
  const TRun parallel = RunPipeline(members(), true, 4, std::size_t{256} << 20);
  EXPECT_NE(serial.Error, "");
  EXPECT_EQ(parallel.Error, serial.Error);
  // Add raised for the failing member itself: the walk reads nothing past it.
  EXPECT_EQ(parallel.AddsReturned, failing);
  EXPECT_EQ(CommittedMembers(parallel.Archive), failing);
  EXPECT_EQ(parallel.Archive, serial.Archive);
  // A notice for each member up to the failing one, which is the last.
  std::vector<TFileOutcome> outcomes(failing, TFileOutcome::Added);
  outcomes.push_back(TFileOutcome::Failed);
  EXPECT_EQ(serial.Outcomes, outcomes);
  EXPECT_EQ(parallel.Outcomes, outcomes);
}

TEST(Pipeline, AFailedWriteStopsBusyWorkersCleanly) {
  // The first member's write fails while many members in blocks are still
  // being compressed.
  TFullAfterHeader sink;
  TSerialDeflater directory;
  TArchiveWriter archive(sink, WriterRules(TFormatGeneration::Two), directory);
  TRecordedNotices notices;
  TMemberWriter writer(archive, true, false, notices);
  bool raised = false;
  TScheduler scheduler(4);
  try {
    TParallelPipeline pipeline(writer, true, scheduler, std::size_t{256} << 20);
    for (unsigned i = 0; i < 24; ++i) {
      pipeline.Add(MemberOf(2 * kDeflateBlockSize + i, i, true));
    }
    pipeline.Finish();
  } catch (const EInOutError&) {
    raised = true;
  }
  EXPECT_TRUE(raised);
  EXPECT_EQ(sink.Writes, 2);  // the header, then the first member's failed write
}

// A member stored as it is and larger than a piece is read by its commit,
// piece by piece into the archive: one that shrank after its listing ends
// the archive inside it, after the pieces read whole, with the one-worker run
// and the several-worker run alike, and the short read is reported with the
// counts of the whole member.
TEST(Pipeline, AStreamedMemberThatShrankEndsTheArchiveInsideIt) {
  constexpr std::size_t kListed = 600000;
  constexpr std::size_t kLeft = 300000;
  constexpr std::size_t kPiece = 256 * 1024;  // the pieces a streamed member is read in
  std::vector<TBuffer> archives;
  for (unsigned workers : {1u, 4u}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    test::TScratchDir scratch;
    test::WriteFile(scratch / "shrunk", std::string(kListed, 'x'));
    TMember member;
    member.StoredName = "shrunk";
    member.File = platform::TFile::OpenForRead((scratch / "shrunk").string());
    ASSERT_TRUE(member.File);
    member.OriginalSize = kListed;
    std::filesystem::resize_file(scratch / "shrunk", kLeft);

    TBuffer bytes;
    TMemorySink sink(bytes);
    TSerialDeflater directory;
    TArchiveWriter archive(sink, WriterRules(TFormatGeneration::Two), directory);
    TRecordedNotices notices;
    TMemberWriter writer(archive, false, false, notices);
    ASSERT_TRUE(writer.Streams(kListed));
    std::string error;
    TScheduler scheduler(workers);
    try {
      std::unique_ptr<TMemberPipeline> pipeline =
          workers == 1 ? MakeMemberPipeline(writer, false, nullptr)
                       : std::make_unique<TParallelPipeline>(writer, false, scheduler,
                                                             std::size_t{256} << 20);
      pipeline->Add(std::move(member));
      pipeline->Finish();
    } catch (const EInOutError& failure) {
      error = failure.what();
    }
    EXPECT_NE(error.find(": short read: " + std::to_string(kLeft) + " of " +
                         std::to_string(kListed) + " bytes"),
              std::string::npos)
        << error;
    EXPECT_EQ(bytes.size(), 12 + kPiece);  // the placeholder header, then the whole piece
    archives.push_back(bytes);
  }
  EXPECT_TRUE(archives[0] == archives[1]);
}

// Writes other bytes over a file when its notice is given: for a member read
// twice, between the two reads.
class TChangingNotices final : public TFileNotices {
 public:
  void Notice(const TFileNotice& notice) override {
    Outcomes.push_back(notice.Outcome);
    if (!Changed.empty()) test::WriteFile(Changed, std::string(Size, 'y'));
  }

  std::vector<TFileOutcome> Outcomes;
  std::filesystem::path Changed;  // empty: nothing changes
  std::size_t Size = 0;
};

struct TFileRun {
  TBuffer Archive;
  std::string Error;
  std::vector<TFileOutcome> Outcomes;
  bool ReadTwice = false;  // the writer streamed the files
};

// Adds the files of paths (listed with sizes, shrunk to left when it is
// smaller) through a pipeline whose writer holds members of heldWhole bytes
// at most.
TFileRun RunFiles(const std::vector<std::filesystem::path>& paths, std::size_t listed,
                  std::size_t left, bool compress, bool scramble, unsigned workers,
                  std::uint64_t heldWhole, const std::filesystem::path& changed = {}) {
  TFileRun run;
  TMemorySink sink(run.Archive);
  TSerialDeflater directory;
  TArchiveWriter archive(sink, WriterRules(TFormatGeneration::Three), directory);
  TChangingNotices notices;
  notices.Changed = changed;
  notices.Size = listed;
  TMemberWriter writer(archive, compress, scramble, notices, heldWhole);
  run.ReadTwice = writer.Streams(listed);
  TScheduler scheduler(workers);
  try {
    std::unique_ptr<TMemberPipeline> pipeline =
        MakeMemberPipeline(writer, compress, workers == 0 ? nullptr : &scheduler);
    for (const std::filesystem::path& path : paths) {
      TMember member;
      member.StoredName = path.filename().string();
      member.File = platform::TFile::OpenForRead(path.string());
      member.OriginalSize = static_cast<std::uint32_t>(listed);
      if (left < listed) std::filesystem::resize_file(path, left);
      pipeline->Add(std::move(member));
    }
    pipeline->Finish();
    archive.Finish();
  } catch (const EError& error) {
    run.Error = error.what();
  }
  run.Outcomes = notices.Outcomes;
  return run;
}

// A member larger than the writer holds whole is read twice, first for its
// CRC-32 and its stream's length, then to write it: the archive of the
// member held whole, whether its stream is kept or not, and a file that
// shrank fails there as it does when held. One that reads otherwise the
// second time fails once written.
TEST(Pipeline, MembersReadTwiceGiveTheArchiveOfMembersHeldWhole) {
  constexpr std::size_t kSize = kDeflateBlockSize + 4097;
  test::TScratchDir scratch;
  const std::vector<std::filesystem::path> paths = {scratch / "text", scratch / "noise"};
  const auto write = [&] {
    const TBuffer text = test::TextBytes(kSize, 1);
    const TBuffer noise = test::NoiseBytes(kSize, 2);
    test::WriteFile(paths[0], std::string(text.begin(), text.end()));
    test::WriteFile(paths[1], std::string(noise.begin(), noise.end()));
  };
  struct TCase {
    bool Compress;
    bool Scramble;
    std::size_t Left;  // the size the files have when read
  };
  const TCase cases[] = {
      {true, false, kSize}, {false, true, kSize}, {true, true, kSize}, {true, true, kSize / 2}};
  for (const TCase& c : cases) {
    for (unsigned workers : {0u, 4u}) {
      SCOPED_TRACE("compress " + std::to_string(c.Compress) + ", scramble " +
                   std::to_string(c.Scramble) + ", left " + std::to_string(c.Left) + ", " +
                   std::to_string(workers) + " workers");
      write();
      const TFileRun held =
          RunFiles(paths, kSize, c.Left, c.Compress, c.Scramble, workers, kInFlightBudget);
      write();
      const TFileRun twice = RunFiles(paths, kSize, c.Left, c.Compress, c.Scramble, workers, 0);
      EXPECT_FALSE(held.ReadTwice);
      EXPECT_TRUE(twice.ReadTwice);
      EXPECT_EQ(twice.Error, held.Error);
      EXPECT_EQ(twice.Outcomes, held.Outcomes);
      EXPECT_TRUE(twice.Archive == held.Archive);
      EXPECT_EQ(held.Error.empty(), c.Left == kSize) << held.Error;
    }
  }
  write();
  const TFileRun changed = RunFiles({paths[0]}, kSize, kSize, true, true, 4, 0, paths[0]);
  EXPECT_NE(changed.Error.find("changed between its two reads"), std::string::npos)
      << changed.Error;
  EXPECT_EQ(changed.Outcomes, std::vector<TFileOutcome>{TFileOutcome::Added});
}

}  // namespace
}  // namespace arkwell
