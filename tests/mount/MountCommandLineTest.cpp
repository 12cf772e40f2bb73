// arkwell-mount's command lines that are taken, and what they ask for; the
// refused ones are run end to end in MountTest.
#include "mount/MountCommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace arkwell::mount {
namespace {

// Feeds lists of words to ParseMountCommandLine and checks which alternative of the returned
// variant comes back. Each row of the table pairs a command line with the TMountRequest fields it
// must give, while the last test expects a TMountAction, even with an archive named beside the
// option. Nothing is mounted: only parsed values are compared.
struct TTaken {
  std::vector<std::string> Arguments;
  bool Foreground;
  std::size_t CacheBytes;
  std::string Archive, MountPoint;
};

TEST(MountCommandLine, TakesTheOptionsAnywhereBeforeTheDashes) {
  // Rows without a cache option expect 64 MiB. The suffixes k, K, M and G count in powers of 1024,
  // so 512k is 524288. After the dashes even -f and -o are plain names.
  const std::vector<TTaken> taken = {
      {{"a.apk", "mnt"}, false, std::size_t{64} << 20, "a.apk", "mnt"},
      {{"-f", "a.apk", "mnt"}, true, std::size_t{64} << 20, "a.apk", "mnt"},
      {{"a.apk", "mnt", "-f"}, true, std::size_t{64} << 20, "a.apk", "mnt"},
      {{"-o", "cache=0", "a.apk", "mnt"}, false, 0, "a.apk", "mnt"},
      {{"-ocache=4096", "a.apk", "mnt"}, false, 4096, "a.apk", "mnt"},
      {{"-o", "cache=512k", "a.apk", "mnt"}, false, 512 * 1024, "a.apk", "mnt"},
      {{"-o", "cache=3M", "a.apk", "mnt"}, false, 3 * 1024 * 1024, "a.apk", "mnt"},
      {{"-o", "cache=2G", "a.apk", "mnt"}, false, std::size_t{2} << 30, "a.apk", "mnt"},
      // The later of two wins, in one list or in two.
      {{"-o", "cache=1K,cache=2K", "a.apk", "mnt"}, false, 2048, "a.apk", "mnt"},
      {{"-o", "cache=1K", "-f", "-o", "cache=8", "a.apk", "mnt"}, true, 8, "a.apk", "mnt"},
      {{"--", "-f", "-o"}, false, std::size_t{64} << 20, "-f", "-o"},
      {{"-f", "--", "-", "mnt"}, true, std::size_t{64} << 20, "-", "mnt"},
  };
  for (const TTaken& t : taken) {
    std::string shown;
    for (const std::string& word : t.Arguments) shown += " " + word;
    const TMountCommand command = ParseMountCommandLine(t.Arguments);
    // Null when the variant holds another alternative; the assertion then ends the test before the
    // pointer is used.
    const auto* request = std::get_if<TMountRequest>(&command);
    ASSERT_NE(request, nullptr) << shown;
    EXPECT_EQ(request->Foreground, t.Foreground) << shown;
    EXPECT_EQ(request->CacheBytes, t.CacheBytes) << shown;
    EXPECT_EQ(request->Archive, t.Archive) << shown;
    EXPECT_EQ(request->MountPoint, t.MountPoint) << shown;
  }
}

TEST(MountCommandLine, HelpAndVersionWinOverWhatElseIsThere) {
  // std::get throws if the variant holds another alternative, which GoogleTest reports as a
  // failure of this test.
  EXPECT_EQ(std::get<TMountAction>(ParseMountCommandLine({"--help"})), TMountAction::Help);
  EXPECT_EQ(std::get<TMountAction>(ParseMountCommandLine({"-h", "a.apk"})), TMountAction::Help);
  EXPECT_EQ(std::get<TMountAction>(ParseMountCommandLine({"a.apk", "--version"})),
            TMountAction::Version);
}

}  // namespace
}  // namespace arkwell::mount
