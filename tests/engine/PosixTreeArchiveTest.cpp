// What AddTree tells its caller about each file, on a tree that holds what
// cannot be added: a dangling link, a FIFO, names holding the stored-name
// separator (POSIX holds a backslash in a name), beside files that can. The
// notices carry the system's reason, and the archive holds exactly the
// members notified as added, on one thread and on several.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/FileNotice.h"
#include "engine/Scheduler.h"
#include "engine/TreeArchive.h"
#include "format/ArchiveReader.h"
#include "format/ArchiveWriter.h"
#include "format/ByteSink.h"
#include "format/ByteSource.h"
#include "support/TestSupport.h"
#include "transforms/ForcedDeflater.h"

namespace arkwell::test {
namespace {

// One notice, with the disk path relative to the tree.
struct TRecord {
  TFileOutcome Outcome;
  std::string StoredName;
  std::string DiskPath;
  std::string OpenFailure;  // "<code> <text>", for NotOpened

  bool operator==(const TRecord&) const = default;
};

class TRecordedNotices final : public TFileNotices {
 public:
  explicit TRecordedNotices(std::string root) : Root_(std::move(root)) {}

  void Notice(const TFileNotice& notice) override {
    TRecord record{notice.Outcome, std::string(notice.StoredName), {}, {}};
    if (!notice.DiskPath.empty()) {
      EXPECT_TRUE(notice.DiskPath.starts_with(Root_)) << notice.DiskPath;
      record.DiskPath = std::string(notice.DiskPath.substr(Root_.size()));
    }
    if (notice.OpenFailure != nullptr) {
      record.OpenFailure =
          std::to_string(notice.OpenFailure->Code) + " " + notice.OpenFailure->Text;
    }
    // The walk's order is the host's listing order: kept by name.
    Records.emplace(record.StoredName + "|" + record.DiskPath, record);
  }

  std::map<std::string, TRecord> Records;

 private:
  std::string Root_;
};

TEST(PosixTreeArchive, EachFileLeftOutIsNotifiedWithItsReason) {
  TScratchDir scratch;
  WriteFile(scratch / "a.txt", "alpha");
  fs::create_directory(scratch / "sub");
  WriteFile(scratch / "sub" / "b.txt", "beta");
  WriteFile(scratch / "back\\slash.txt", "refused");
  fs::create_directory(scratch / "dir\\name");
  WriteFile(scratch / "dir\\name" / "inside.txt", "never walked");
  fs::create_symlink(scratch / "nowhere", scratch / "dangling");
  ASSERT_EQ(::mkfifo((scratch / "fifo").c_str(), 0600), 0);

  // Derived from the tree above: "sub" contributes its file, not a notice of
  // its own; a directory refused has no stored name; a path that is there but
  // is no regular file is refused with code 0.
  const std::vector<TRecord> expected = {
      {TFileOutcome::Added, "a.txt", "", ""},
      {TFileOutcome::Added, "sub\\b.txt", "", ""},
      {TFileOutcome::NameRefused, "back\\slash.txt", "back\\slash.txt", ""},
      {TFileOutcome::NameRefused, "", "dir\\name", ""},
      {TFileOutcome::NotOpened, "dangling", "dangling", "0 not a regular file"},
      {TFileOutcome::NotOpened, "fifo", "fifo", "0 not a regular file"},
  };
  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    TBuffer bytes;
    TMemorySink sink(bytes);
    TSerialDeflater directory;
    TArchiveWriter archive(sink, WriterRules(TFormatGeneration::Three), directory);
    TRecordedNotices notices(scratch.Path().string() + "/");
    const std::unique_ptr<TScheduler> scheduler = SchedulerForThreads(threads);
    AddTree(archive, scratch.Path().string(), {}, TTreeOptions{true, true}, scheduler.get(),
            notices);
    archive.Finish();

    std::map<std::string, TRecord> want;
    for (const TRecord& record : expected)
      want.emplace(record.StoredName + "|" + record.DiskPath, record);
    EXPECT_EQ(notices.Records, want);

    TMemorySource source(bytes);
    std::vector<std::string> names;
    for (const TAPKEntry& entry : ReadArchiveDirectory(source).Entries) names.push_back(entry.Name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "sub\\b.txt"}));
  }
}

}  // namespace
}  // namespace arkwell::test
