#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/StoredName.h"
#include "support/TestSupport.h"

namespace arkwell::test {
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
      {"a\\\\b", "the name has an empty level"},
      {"a\\", "the name has an empty level"},
      {"a/b", "a level holds a \"/\""},
      {"/etc/passwd", "a level holds a \"/\""},
      {"a\\../x", "a level holds a \"/\""},
      // What an interrupted extraction may leave is never taken for a member.
      {".arkwell-partial-12-3", "a level begins like the temporary files of an extraction"},
      {"sub\\.Arkwell-PARTIAL-x\\y", "a level begins like the temporary files of an extraction"},
  };
  for (const TRefused& refused : cases) {
    TCheckedName checked = CheckStoredName(refused.Name);
    EXPECT_EQ(checked.Fault, refused.Fault) << refused.Name;
    EXPECT_TRUE(checked.Levels.empty()) << refused.Name;
  }
}

// A POSIX file system holds every byte but 0 and '/' in a level; Windows
// forbids control bytes and takes "C:" at the start for a drive.
TEST(StoredName, ControlBytesAndDrivesAreForTheHostToRefuse) {
  struct THostCase {
    std::string Name;
    std::vector<std::string> PosixLevels;
    std::string WindowsFault;
  };
  const std::string control = "the name holds a control byte";
  const std::string drive = "the name begins with a drive";
  const THostCase cases[] = {
      {"C:\\x", {"C:", "x"}, drive},
      {"c:x", {"c:x"}, drive},
      {"a\x01"
       "b",
       {"a\x01"
        "b"},
       control},
      {"a\nb\\c", {"a\nb", "c"}, control},
      {"a\x7F", {"a\x7F"}, control},
      {"\x1B[2J", {"\x1B[2J"}, control},
  };
  for (const THostCase& c : cases) {
    TCheckedName checked = CheckStoredName(c.Name);
    if (IsWindowsHost()) {
      EXPECT_EQ(checked.Fault, c.WindowsFault) << c.Name;
      EXPECT_TRUE(checked.Levels.empty()) << c.Name;
    } else {
      EXPECT_EQ(checked.Fault, "") << c.Name;
      EXPECT_EQ(checked.Levels, c.PosixLevels) << c.Name;
    }
  }
}

// What a writer stores must extract on every host: the shared rules, then
// Windows' whatever the running host, down to the levels its target
// directory refuses.
TEST(StoredName, PortableNamesAreThoseEveryHostExtracts) {
  const std::string altered =
      "\" means something else on Windows (a device, a stream, a "
      "wildcard, trailing dots or spaces)";
  const TRefused cases[] = {
      {"a.txt", ""},
      {"sub\\caf\xE9.txt", ""},
      {"COM10\\LPT0\\CONSOLE", ""},  // near the device names, not one of them
      {"1:x", "the level \"1:x" + altered},
      {"", "the name is empty"},
      {"a\\..\\b", "the name has a \".\" or \"..\" level"},
      {"C:x", "the name begins with a drive"},
      {"a\x01", "the name holds a control byte"},
      {"a\\nul", "the level \"nul" + altered},
      {"Aux.tar.gz", "the level \"Aux.tar.gz" + altered},
      {"com7 .txt", "the level \"com7 .txt" + altered},
      {"lpt9\\x", "the level \"lpt9" + altered},
      {"a\\b:stream", "the level \"b:stream" + altered},
      {"why?", "the level \"why?" + altered},
      {"a<b", "the level \"a<b" + altered},
      {"x\\trailing.", "the level \"trailing." + altered},
      {"trailing \\x", "the level \"trailing " + altered},
  };
  for (const TRefused& c : cases) {
    EXPECT_EQ(PortableNameFault(c.Name), c.Fault) << c.Name;
  }
}

}  // namespace
}  // namespace arkwell::test
