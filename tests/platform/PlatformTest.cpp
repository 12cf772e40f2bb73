// What every host's layer does alike: listing, positioned reads beside the
// file position, sizes past 32 bits, short reads. The host files beside this
// one test what only their host has.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <optional>

#include "platform/Errors.h"
#include "platform/File.h"
#include "platform/Listing.h"
#include "support/TestSupport.h"

namespace arkwell::test {
namespace {

using platform::TDirectoryListing;
using platform::TDirEntry;
using platform::TFile;

// A sparse file past 4 GiB: the high half of the size must not be lost.
TEST(Listing, ReportsSizesBeyond32Bits) {
  TScratchDir scratch;
  const std::uint64_t size = (std::uint64_t{5} << 30) + 3;
  {
    std::optional<TFile> file = TFile::Create((scratch / "big.bin").string());
    ASSERT_TRUE(file);
    std::error_code refused;
    fs::resize_file(scratch / "big.bin", size, refused);
    if (refused) GTEST_SKIP() << "no sparse file of 5 GiB here: " << refused.message();
  }
  EXPECT_EQ(ListDirectory(scratch.Path())["big.bin"].Size, size);
}

TEST(Listing, MissingDirectoryHasNoFirstEntry) {
  TScratchDir scratch;
  TDirectoryListing listing;
  EXPECT_FALSE(listing.Open(ListingPath(scratch / "missing")));
}

TEST(Listing, ArchiveAndItsListedEntryShareTheirId) {
  TScratchDir scratch;
  std::optional<TFile> archive = TFile::Create((scratch / "out.apk").string());
  ASSERT_TRUE(archive);
  EXPECT_TRUE(ListDirectory(scratch.Path())["out.apk"].Id.SameAs(archive->Id()));
}

TEST(File, WritesReadsAndKeepsThePositionOverAPositionedRead) {
  TScratchDir scratch;
  std::optional<TFile> file = TFile::Create((scratch / "out.apk").string());
  ASSERT_TRUE(file);
  const std::array<std::uint8_t, 6> bytes = {1, 2, 3, 4, 5, 6};
  file->Write(bytes);
  EXPECT_EQ(file->Position(), 6u);
  std::array<std::uint8_t, 3> middle{};
  file->ReadAt(2, middle);
  EXPECT_EQ(middle, (std::array<std::uint8_t, 3>{3, 4, 5}));
  EXPECT_EQ(file->Position(), 6u);
  EXPECT_EQ(file->Size(), 6u);
  file->SeekToStart();
  std::array<std::uint8_t, 6> all{};
  file->Read(all);
  EXPECT_EQ(all, bytes);
  file->Close();
}

// Four bytes asked of a file of three: from the start three come, from
// offset 1 two, then the end.
TEST(File, ShortReadsRaiseTheShortTransferCode) {
  TScratchDir scratch;
  WriteFile(scratch / "short.bin", "abc");
  const std::string path = (scratch / "short.bin").string();
  std::optional<TFile> file = TFile::OpenForRead(path);
  ASSERT_TRUE(file);
  std::array<std::uint8_t, 4> four{};
  struct TCase {
    void (*Read)(TFile&, std::span<std::uint8_t>);
    std::string Message;
  };
  const TCase cases[] = {
      {[](TFile& f, std::span<std::uint8_t> d) { f.Read(d); },
       "read \"" + path + "\": short read: 3 of 4 bytes"},
      {[](TFile& f, std::span<std::uint8_t> d) { f.ReadAt(1, d); },
       "read \"" + path + "\": short read: 2 of 4 bytes"},
  };
  for (const TCase& c : cases) {
    try {
      c.Read(*file, four);
      ADD_FAILURE() << "no error for a short read";
    } catch (const EInOutError& error) {
      EXPECT_EQ(error.Code(), EInOutError::kShortTransferCode);
      EXPECT_EQ(error.what(), c.Message);
    }
  }
}

}  // namespace
}  // namespace arkwell::test
