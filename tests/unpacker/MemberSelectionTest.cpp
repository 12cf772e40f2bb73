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
                                  std::vector<std::string>* unused = nullptr,
                                  const std::vector<std::string>& from = kNames) {
  TAPKEntries entries;
  for (const std::string& name : from) entries.push_back(TAPKEntry{.Name = name});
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

// A tree with .gz files at every depth and a directory whose name looks like
// one.
const std::vector<std::string> kDeepNames = {
    "a.gz",
    "docs",
    "docs\\x.txt",
    "docs\\sub\\y.gz",
    "src\\a\\b\\c.gz",
    "src\\a\\b\\c.txt",
    "old.gz\\z.txt",
    "docsx\\w.gz",
};

TEST(MemberSelection, TwoStarsAsALevelMatchAnyNumberOfLevels) {
  const std::vector<std::string> none;
  const TCase cases[] = {
      // "**" at the front: any depth, the top level included.
      {"**/*.gz", {"a.gz", "docs\\sub\\y.gz", "src\\a\\b\\c.gz", "old.gz\\z.txt", "docsx\\w.gz"}},
      {"**\\c.*", {"src\\a\\b\\c.gz", "src\\a\\b\\c.txt"}},
      // At the end: everything below, never a member of that name.
      {"docs/**", {"docs\\x.txt", "docs\\sub\\y.gz"}},
      {"docs/**/", {"docs\\x.txt", "docs\\sub\\y.gz"}},
      {"**", kDeepNames},
      // In the middle: zero levels or several.
      {"src/**/c.gz", {"src\\a\\b\\c.gz"}},
      {"src/a/**/b/**/c.txt", {"src\\a\\b\\c.txt"}},
      {"docs/**/y.gz", {"docs\\sub\\y.gz"}},
      {"docs/**/x.txt", {"docs\\x.txt"}},
      {"**/**/b", {"src\\a\\b\\c.gz", "src\\a\\b\\c.txt"}},
      {"src/**/a/b/c.gz", {"src\\a\\b\\c.gz"}},
      // Within a level "**" is "*": it stays in that level.
      {"doc**/*.gz", {"docsx\\w.gz"}},
      {"s**", {"src\\a\\b\\c.gz", "src\\a\\b\\c.txt"}},
      {"**/nothing", none},
      {"src/**/d.gz", none},
  };
  for (const TCase& row : cases) {
    EXPECT_EQ(Selected({row.Pattern}, nullptr, kDeepNames), row.Selected) << row.Pattern;
  }
}

// Patterns that make a backtracking matcher take exponential time, against
// names of 4,096 bytes that almost match: this returns at once when the
// matching is linear in the name and hangs past the suite's timeout when it
// is not.
TEST(MemberSelection, ManyStarsAgainstALongNameStayLinear) {
  std::string stars;  // "*a*a*...*b", 30 stars
  for (int i = 0; i < 30; ++i) stars += i + 1 < 30 ? "*a" : "*b";
  std::string levels;  // "**/a/**/a/.../**/b", 30 "**" levels
  for (int i = 0; i < 30; ++i) levels += i + 1 < 30 ? "**/a/" : "**/b";
  std::string starLevels;  // "*/*/.../*/b", 30 "*" levels
  for (int i = 0; i < 30; ++i) starLevels += "*/";
  starLevels += "b";
  const std::string flat(4096, 'a');
  std::string deep;  // "a\\a\\...\\a", 2,048 levels in 4,095 bytes
  for (int i = 0; i < 2048; ++i) deep += i == 0 ? "a" : "\\a";
  for (const std::string& name : {flat, deep}) {
    for (const std::string& pattern : {stars, levels, starLevels, "**/" + stars}) {
      EXPECT_EQ(Selected({pattern}, nullptr, {name}), std::vector<std::string>{})
          << pattern.substr(0, 20) << " against " << name.size() << " bytes";
    }
  }
  // The same patterns do match once the name ends right.
  EXPECT_EQ(Selected({stars}, nullptr, {flat + "b"}).size(), 1u);
  EXPECT_EQ(Selected({levels}, nullptr, {deep + "\\b"}).size(), 1u);
}

TEST(MemberSelection, SeveralPatternsSelectTheUnionInDirectoryOrder) {
  std::vector<std::string> unused;
  EXPECT_EQ(Selected({"subway", "nothing", "a.txt", "sub/*.txt", "a.*", "no/such"}, &unused),
            (std::vector<std::string>{"a.txt", "sub\\c.txt", "subway\\e.txt"}));
  EXPECT_EQ(unused, (std::vector<std::string>{"nothing", "no/such"}));
}

}  // namespace
}  // namespace arkwell
