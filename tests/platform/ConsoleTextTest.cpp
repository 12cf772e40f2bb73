#include <gtest/gtest.h>

#include <string>

#include "platform/ConsoleText.h"

namespace arkwell {
namespace {

TEST(ConsoleText, ControlBytesAreEscaped) {
  struct TCase {
    std::string In, Out;
  };
  const TCase cases[] = {
      {"\x01", "\\x01"},
      {"a\nb", "a\\x0Ab"},      // a fake line break
      {"\x1B[2J", "\\x1B[2J"},  // an escape sequence loses its ESC
      {"\x7F", "\\x7F"},
      {"\x1F", "\\x1F"},
      {"\r\t", "\\x0D\\x09"},
      {std::string("a\0b", 3), "a\\x00b"},
      // The C1 controls U+0080-U+009F in their two-byte UTF-8 form (RFC 3629):
      // C2 9B is CSI, which a UTF-8 terminal takes like ESC [.
      {std::string("\xC2\x9B") + "2J", "\\xC2\\x9B2J"},
      {"\xC2\x80", "\\xC2\\x80"},
      {"\xC2\x9F", "\\xC2\\x9F"},
      {"\xC2\xC2\x85", "\xC2\\xC2\\x85"},  // a lone C2 stays, the pair after it does not
      {"\xC2\x1B", "\xC2\\x1B"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Out);
    EXPECT_EQ(ConsoleText(c.In), c.Out);
  }
}

TEST(ConsoleText, OtherBytesPassUnchanged) {
  std::string everyOther;
  for (int byte = 0x20; byte <= 0xFF; ++byte) {
    if (byte != 0x7F) everyOther += static_cast<char>(byte);
  }
  EXPECT_EQ(ConsoleText(everyOther), everyOther);
  EXPECT_EQ(ConsoleText("sub\\e.dat"), "sub\\e.dat");
  // Next to C1 but not C1: C2 A0 (U+00A0), C3 9B (U+00DB), C2 at the end, and
  // 80-9F alone, which are letters of 8-bit code pages.
  for (const std::string text : {"\xC2\xA0", "\xC3\x9B", "ab\xC2", "\x9B[2J", "\x80\x9F"}) {
    EXPECT_EQ(ConsoleText(text), text);
  }
  EXPECT_EQ(ConsoleText(""), "");
}

}  // namespace
}  // namespace arkwell
