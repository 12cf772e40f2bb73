/*
 * Runs ParseCommandLine over tables of argument lists and compares its verdict and the settings it
 * fills. The rows are grouped into refused lines, accepted lines and lines around --, and each
 * goes through Check, which starts from fresh settings. The first path becomes the archive, the
 * second the source.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archiver/ArchiverCommandLine.h"

namespace arkwell {
namespace {

// Rows are filled by position, and three bools stand side by side: true, true, false reads as
// accepted, compress on, scramble off. A swapped pair still compiles. Refused rows end at
// Accepted, and the remaining fields take their defaults.
struct TCase {
  const char* What;
  std::vector<std::string> Arguments;
  bool Accepted;
  // What the settings hold when the command line is accepted.
  bool Compress = false;
  bool Scramble = false;
  std::string Archive = {};
  std::string Source = {};
};

void Check(const TCase& c) {
  SCOPED_TRACE(c.What);
  TArchiverSettings settings;
  // A failed ASSERT leaves only Check, so the loop in the calling test goes on to the next row.
  ASSERT_EQ(ParseCommandLine(c.Arguments, settings), c.Accepted);
  // After a refusal the settings are not compared, so these tests promise nothing about what they
  // then hold.
  if (!c.Accepted) return;
  EXPECT_EQ(settings.CompressEntries, c.Compress);
  EXPECT_EQ(settings.ScrambleEntries, c.Scramble);
  EXPECT_EQ(settings.ArchivePath, c.Archive);
  EXPECT_EQ(settings.SourceDir, c.Source);
}

TEST(ParseCommandLine, Refused) {
  // Exactly two paths must remain once options and empty arguments are set aside: two empty
  // strings count as none. A leading slash marks an option whatever follows it, so /abs/data is
  // refused unless -- comes first.
  const TCase cases[] = {
      {"no arguments", {}, false},
      {"only empty arguments", {"", ""}, false},
      {"only options", {"/compress", "/encrypt"}, false},
      {"one path", {"out.apk"}, false},
      {"one path and options", {"/compress", "out.apk", "/encrypt"}, false},
      {"three paths", {"out.apk", "data", "more"}, false},
      {"unknown option ends parsing", {"/compress", "/x", "out.apk", "data"}, false},
      {"unknown option after both paths", {"out.apk", "data", "/x"}, false},
      {"option with a suffix", {"/compressed", "out.apk", "data"}, false},
      {"option abbreviated", {"/c", "out.apk", "data"}, false},
      {"lone slash", {"/", "out.apk", "data"}, false},
      {"absolute path without --", {"out.apk", "/abs/data"}, false},
  };
  for (const TCase& c : cases) Check(c);
}

TEST(ParseCommandLine, Accepted) {
  const TCase cases[] = {
      {"two paths", {"out.apk", "data"}, true, false, false, "out.apk", "data"},
      {"options anywhere, any case",
       {"out.apk", "/ENCRYPT", "data", "/Compress"},
       true,
       true,
       true,
       "out.apk",
       "data"},
      {"compress only", {"/cOmPrEsS", "out.apk", "data"}, true, true, false, "out.apk", "data"},
      {"encrypt only", {"out.apk", "data", "/encrypt"}, true, false, true, "out.apk", "data"},
      {"options repeated",
       {"/compress", "/compress", "out.apk", "/ENCRYPT", "data", "/encrypt"},
       true,
       true,
       true,
       "out.apk",
       "data"},
      {"empty arguments skipped",
       {"", "out.apk", "", "data", ""},
       true,
       false,
       false,
       "out.apk",
       "data"},
      {"paths keep their case", {"OUT.APK", "Data"}, true, false, false, "OUT.APK", "Data"},
      {"paths kept as typed",
       {"..\\x\\OUT.apk", "./data/"},
       true,
       false,
       false,
       "..\\x\\OUT.apk",
       "./data/"},
  };
  for (const TCase& c : cases) Check(c);
}

TEST(ParseCommandLine, DoubleDashEndsTheOptions) {
  // Only the first -- is consumed. In {--, --, data} the second one becomes the archive path, and
  // /encrypt after -- leaves scrambling off.
  const TCase cases[] = {
      {"absolute paths after --",
       {"--", "/tmp/out.apk", "/abs/data"},
       true,
       false,
       false,
       "/tmp/out.apk",
       "/abs/data"},
      {"options before --, an option's text after it is a path",
       {"/compress", "--", "/encrypt", "/abs/data"},
       true,
       true,
       false,
       "/encrypt",
       "/abs/data"},
      {"one path before, one after",
       {"out.apk", "--", "/abs"},
       true,
       false,
       false,
       "out.apk",
       "/abs"},
      {"a second -- is a path", {"--", "--", "data"}, true, false, false, "--", "data"},
      {"empty arguments still skipped after --",
       {"--", "", "a", "", "b"},
       true,
       false,
       false,
       "a",
       "b"},
      {"unknown option before -- still refuses", {"/x", "--", "/a", "/b"}, false},
      {"-- alone", {"--"}, false},
      {"-- with one path", {"--", "/abs/data"}, false},
      {"three paths after --", {"--", "a", "b", "c"}, false},
  };
  for (const TCase& c : cases) Check(c);
}

}  // namespace
}  // namespace arkwell
