#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TestSupport.h"
#include "unpacker/MemberSelection.h"

namespace arkwell {
namespace {

using test::IsWindowsHost;

// Stored names as an archive holds them: levels joined by '\'.
const std::vector<std::string> kNames = {
    "a.txt",         "B.txt", "sub.txt",     "sub\\c.txt", "sub\\deep\\d.dat",
    "subway\\e.txt", "x*y",   "aaab\\f.txt",
};

std::vector<std::string> Selected(const std::vector<std::string>& patterns,
                                  std::vector<std::string>* unused = nullptr) {
  TAPKEntries entries;
  for (const std::string& name : kNames) entries.push_back(TAPKEntry{.Name = name});
  std::vector<std::string> none = KeepSelectedMembers(patterns, entries);
  if (unused) *unused = none;
  std::vector<std::string> names;
  for (const TAPKEntry& entry : entries) names.push_back(entry.Name);
  return names;
}

struct TCase {
  std::string Pattern;
  std::vector<std::string> Selected;  // in directory order
};

TEST(MemberSelection, OnePatternSelectsFilesAndWholeDirectories) {
  const std::vector<std::string> none;
  const std::vector<std::string> belowSub = {"sub\\c.txt", "sub\\deep\\d.dat"};
  const TCase cases[] = {
      {"a.txt", {"a.txt"}},
      {"sub\\c.txt", {"sub\\c.txt"}},
      {"sub/c.txt", {"sub\\c.txt"}},
      // A directory selects everything below it, and only that directory.
      {"sub", belowSub},
      {"sub/deep", {"sub\\deep\\d.dat"}},
      {"sub\\deep", {"sub\\deep\\d.dat"}},
      // A trailing separator asks for a directory: never the file of that name.
      {"sub/", belowSub},
      {"sub.txt\\", none},
      {"sub\\c.txt\\more", none},
      // '*' runs within one level only.
      {"*.txt", {"a.txt", "B.txt", "sub.txt"}},
      {"sub*", {"sub.txt", "sub\\c.txt", "sub\\deep\\d.dat", "subway\\e.txt"}},
      {"*/*.txt", {"sub\\c.txt", "subway\\e.txt", "aaab\\f.txt"}},
      {"*\\deep\\*.dat", {"sub\\deep\\d.dat"}},
      {"*", kNames},
      {"s*b*y", {"subway\\e.txt"}},
      // The '*' has to give back bytes it took: "a*b" against "aaab".
      {"a*b", {"aaab\\f.txt"}},
      {"*a*a*a*b*", {"aaab\\f.txt"}},
      {"s?b", belowSub},
      {"?.txt", {"a.txt", "B.txt"}},
      {"??.txt", none},
      // Wildcards in the pattern also match themselves in a name.
      {"x*y", {"x*y"}},
      {"x*", {"x*y"}},
      {"x?y", {"x*y"}},
      // No stored name has an empty level.
      {"", none},
      {"sub//c.txt", none},
      {"/a.txt", none},
      // Case: exact on POSIX, ignored on Windows.
      {"A.TXT", IsWindowsHost() ? std::vector<std::string>{"a.txt"} : none},
      {"b.txt", IsWindowsHost() ? std::vector<std::string>{"B.txt"} : none},
      {"SUB", IsWindowsHost() ? belowSub : none},
  };
  for (const TCase& row : cases) {
    std::vector<std::string> unused;
    EXPECT_EQ(Selected({row.Pattern}, &unused), row.Selected) << row.Pattern;
    EXPECT_EQ(unused, row.Selected.empty() ? std::vector<std::string>{row.Pattern}
                                           : std::vector<std::string>{})
        << row.Pattern;
  }
}

TEST(MemberSelection, SeveralPatternsSelectTheUnionInDirectoryOrder) {
  std::vector<std::string> unused;
  EXPECT_EQ(Selected({"subway", "nothing", "a.txt", "sub/*.txt", "a.*", "no/such"}, &unused),
            (std::vector<std::string>{"a.txt", "sub\\c.txt", "subway\\e.txt"}));
  EXPECT_EQ(unused, (std::vector<std::string>{"nothing", "no/such"}));
}

}  // namespace
}  // namespace arkwell
