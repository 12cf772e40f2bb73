#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/StoredName.h"

namespace arkwell {
namespace {

struct TAccepted {
  std::string Name;
  std::vector<std::string> Levels;
};

TEST(StoredName, AcceptsNamesThatStayBelowTheTarget) {
  const TAccepted cases[] = {
      {"a.txt", {"a.txt"}},
      {"sub\\e.dat", {"sub", "e.dat"}},
      {"top\\mid\\file.ext", {"top", "mid", "file.ext"}},
      {".hidden", {".hidden"}},
      {"...", {"..."}},  // only exactly "." and ".." are special
      {"a..b\\..c", {"a..b", "..c"}},
      {"caf\xE9 \xFF", {"caf\xE9 \xFF"}},  // code-page letters pass unchanged
      {"1:x", {"1:x"}},                    // a drive is a letter and a colon
      {"a\\C:x", {"a", "C:x"}},            // a colon below the first level is no drive
  };
  for (const TAccepted& accepted : cases) {
    TCheckedName checked = CheckStoredName(accepted.Name);
    EXPECT_EQ(checked.Fault, "") << accepted.Name;
    EXPECT_EQ(checked.Levels, accepted.Levels) << accepted.Name;
  }
}

struct TRefused {
  std::string Name;
  std::string Fault;
};

TEST(StoredName, RefusesEveryNameThatCouldLeaveTheTarget) {
  const TRefused cases[] = {
      {"", "the name is empty"},
      {"..", "the name has a \".\" or \"..\" level"},
      {".", "the name has a \".\" or \"..\" level"},
      {"..\\x", "the name has a \".\" or \"..\" level"},
      {"a\\..\\..\\x", "the name has a \".\" or \"..\" level"},
      {"a\\.\\x", "the name has a \".\" or \"..\" level"},
      {"a\\..", "the name has a \".\" or \"..\" level"},
      {"\\x", "the name begins at a root"},
      {"\\\\server\\share\\x", "the name begins at a root"},
      {"C:\\x", "the name begins with a drive"},
      {"c:x", "the name begins with a drive"},
      {"a\\\\b", "the name has an empty level"},
      {"a\\", "the name has an empty level"},
      {"a/b", "a level holds a \"/\""},
      {"/etc/passwd", "a level holds a \"/\""},
      {"a\\../x", "a level holds a \"/\""},
      {"a\x01"
       "b",
       "the name holds a control byte"},
      {"a\nb", "the name holds a control byte"},
      {"a\x7F", "the name holds a control byte"},
      {"\x1B[2J", "the name holds a control byte"},
  };
  for (const TRefused& refused : cases) {
    TCheckedName checked = CheckStoredName(refused.Name);
    EXPECT_EQ(checked.Fault, refused.Fault) << refused.Name;
    EXPECT_TRUE(checked.Levels.empty()) << refused.Name;
  }
}

}  // namespace
}  // namespace arkwell
