// Extraction when something other than damaged data fails in the middle of a
// member: exhausted memory, or an exception of a kind the program does not
// know. The byte source throws it halfway through the member's data, after a
// first piece has been written; the member's temporary must go and the
// members after it must still be extracted, on one worker and on several.
// And what Skip leaves as it is, and the target a run that makes nothing
// does not make.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/ExtractMembers.h"
#include "engine/MemberFailure.h"
#include "format/ArchiveReader.h"
#include "support/ArchiveImage.h"
#include "support/TargetDirectorySupport.h"
#include "support/TestSupport.h"

namespace arkwell::test {
namespace {

// The archive's bytes, with one read that fails: the one that covers At.
class TFailingSource final : public TByteSource {
 public:
  TFailingSource(std::span<const std::uint8_t> bytes, std::uint64_t at, std::function<void()> fail)
      : Bytes_(bytes), At_(at), Fail_(std::move(fail)) {}
  std::uint64_t Size() override { return Bytes_.Size(); }
  void ReadAt(std::uint64_t offset, std::span<std::uint8_t> data) override {
    if (offset <= At_ && At_ < offset + data.size()) Fail_();
    Bytes_.ReadAt(offset, data);
  }

 private:
  TMemorySource Bytes_;
  std::uint64_t At_;
  std::function<void()> Fail_;
};

// Every notice's name and outcome, and whether it carried the error.
class TRecordedNotices final : public TMemberNotices {
 public:
  using TRecord = std::pair<std::string, TMemberOutcome>;

  void Notice(const TMemberNotice& notice) override {
    Records.emplace_back(std::string(notice.Name), notice.Outcome);
    if (notice.Error) ++Errors;
  }

  std::vector<TRecord> Records;
  std::size_t Errors = 0;
};

struct TFailure {
  std::string Kind;
  std::function<void()> Raise;
};

TEST(ExtractMode, AMemberThatFailsInAnyWayLeavesNothingAndTheRunGoesOn) {
  const std::string big(300 * 1024, 'b');  // several of the reader's 64 KiB pieces
  const TBuffer archive = BuildArchiveImage(
      TFormatGeneration::Three,
      {{"a.txt", "first"}, {"sub\\big.bin", big, false, true}, {"z.txt", "last"}});
  TMemorySource plain(archive);
  const TArchiveDirectory directory = ReadArchiveDirectory(plain);
  const std::uint64_t halfway = directory.Entries[1].Offset + big.size() / 2;
  const TFailure failures[] = {
      {"exhausted memory", [] { throw std::bad_alloc(); }},
      {"a standard exception", [] { throw std::runtime_error("boom"); }},
      {"an exception of no known type", [] { throw 42; }},
  };
  for (const TFailure& failure : failures) {
    for (unsigned workers : {1u, 4u}) {
      SCOPED_TRACE(failure.Kind + ", " + std::to_string(workers) + " workers");
      TScratchDir scratch;
      TFailingSource source(archive, halfway, failure.Raise);
      TRecordedNotices notices;
      ExtractMembers(source, directory, scratch.Path().string(),
                     TExtractOptions{.Threads = workers}, notices);
      EXPECT_EQ(notices.Records,
                (std::vector<TRecordedNotices::TRecord>{{"a.txt", TMemberOutcome::Done},
                                                        {"sub\\big.bin", TMemberOutcome::Failed},
                                                        {"z.txt", TMemberOutcome::Done}}));
      EXPECT_EQ(notices.Errors, 1u);
      EXPECT_EQ(TreeContents(scratch.Path()),
                (std::map<std::string, std::string>{{"a.txt", "first"}, {"z.txt", "last"}}));
      EXPECT_TRUE(Temporaries(scratch / "sub").empty());
    }
  }
}

// With Skip, a file or a link at a member's name is left as it is and the
// member counts as done; a directory there still refuses it; the other
// members are extracted. A link is never written through.
TEST(ExtractMode, SkipLeavesAFileOrLinkThatIsThere) {
  // Wine makes no symbolic links: the link is POSIX's alone.
  const bool links = !IsWindowsHost();
  std::vector<TMemberSpec> members = {{"kept.txt", "new"}, {"dir", "new"}, {"fresh.txt", "fresh"}};
  std::vector<TRecordedNotices::TRecord> expected = {{"kept.txt", TMemberOutcome::Skipped},
                                                     {"dir", TMemberOutcome::InTheWay},
                                                     {"fresh.txt", TMemberOutcome::Done}};
  if (links) {
    members.push_back({"link", "new"});
    expected.emplace_back("link", TMemberOutcome::Skipped);
  }
  const TBuffer archive = BuildArchiveImage(TFormatGeneration::Two, members);
  TMemorySource source(archive);
  const TArchiveDirectory directory = ReadArchiveDirectory(source);
  for (unsigned workers : {1u, 4u}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    TScratchDir scratch;
    WriteFile(scratch / "kept.txt", "old");
    WriteFile(scratch / "elsewhere.txt", "outside");
    if (links) fs::create_symlink(scratch / "elsewhere.txt", scratch / "link");
    fs::create_directory(scratch / "dir");
    TRecordedNotices notices;
    ExtractMembers(source, directory, scratch.Path().string(),
                   TExtractOptions{.Skip = true, .Threads = workers}, notices);
    EXPECT_EQ(notices.Records, expected);
    EXPECT_EQ(ReadFile(scratch / "kept.txt"), "old");
    EXPECT_EQ(ReadFile(scratch / "elsewhere.txt"), "outside");
    if (links) {
      EXPECT_TRUE(fs::is_symlink(scratch / "link"));
    }
    EXPECT_EQ(ReadFile(scratch / "fresh.txt"), "fresh");
    EXPECT_TRUE(Temporaries(scratch.Path()).empty());
  }
}

TEST(ExtractMode, AFailureIsReportedInPlainWordsWithTheMembersName) {
  struct TCase {
    std::function<void()> Raise;
    std::string Report;
  };
  const TCase cases[] = {
      {[] { throw std::bad_alloc(); }, "sub\\x not extracted: out of memory"},
      {[] { throw std::runtime_error("boom"); }, "sub\\x not extracted: boom"},
      {[] { throw 42; }, "sub\\x not extracted: an unexpected failure"},
      // The archive's own faults name the member already.
      {[] { throw EFormatError("bad CRC-32 for sub\\x"); }, "bad CRC-32 for sub\\x"},
  };
  for (const TCase& c : cases) {
    try {
      c.Raise();
    } catch (...) {
      EXPECT_EQ(MemberFailure("sub\\x", "extracted", std::current_exception()), c.Report);
    }
  }
}

// No member to make, or none whose name may be: no target either.
TEST(ExtractMode, MakesNoTargetWhenNoMemberMayBeMade) {
  TScratchDir scratch;
  for (const std::vector<TMemberSpec>& members :
       {std::vector<TMemberSpec>{}, std::vector<TMemberSpec>{{"..\\up", "x"}, {"\\root", "y"}}}) {
    const TBuffer archive = BuildArchiveImage(TFormatGeneration::Three, members);
    TMemorySource source(archive);
    TRecordedNotices notices;
    ExtractMembers(source, ReadArchiveDirectory(source), (scratch / "a" / "target").string(),
                   TExtractOptions{}, notices);
    EXPECT_EQ(notices.Records.size(), members.size());
    EXPECT_FALSE(fs::exists(scratch / "a"));
  }
}

}  // namespace
}  // namespace arkwell::test
