/*
 * Checks which bytes ConsoleText rewrites: control bytes such as 0x1B and 0x7F become \x and two
 * upper-case hex digits, while the others pass through as they are.
 */
#include <gtest/gtest.h>

#include <string>

#include "archiver/ConsoleText.h"

namespace arkwell {
namespace {

TEST(ConsoleText, ControlBytesAreEscaped) {
  struct TCase {
    std::string In, Out;
  };
  const TCase cases[] = {
      {"\x01", "\\x01"},       {"a\nb", "a\\x0Ab"},  // a fake line break
      {"\x1B[2J", "\\x1B[2J"},                       // an escape sequence loses its ESC
      {"\x7F", "\\x7F"},       {"\x1F", "\\x1F"},
      {"\r\t", "\\x0D\\x09"},  {std::string("a\0b", 3), "a\\x00b"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Out);
    EXPECT_EQ(ConsoleText(c.In), c.Out);
  }
}

TEST(ConsoleText, OtherBytesPassUnchanged) {
  std::string everyOther;
  // The counter is an int because an eight-bit one could never exceed 0xFF, and the loop would not
  // end.
  for (int byte = 0x20; byte <= 0xFF; ++byte) {
    if (byte != 0x7F) everyOther += static_cast<char>(byte);
  }
  EXPECT_EQ(ConsoleText(everyOther), everyOther);
  EXPECT_EQ(ConsoleText("sub\\e.dat"), "sub\\e.dat");
  EXPECT_EQ(ConsoleText(""), "");
}

}  // namespace
}  // namespace arkwell
