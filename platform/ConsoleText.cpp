/*
 * Copies text byte by byte in one pass, writing each control byte, and both bytes of a C2-led
 * control pair, as a four-character escape.
 */
#include "platform/ConsoleText.h"

namespace arkwell {

namespace {

void AppendEscaped(std::string& shown, unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  shown += "\\x";
  shown += kHex[byte >> 4];
  shown += kHex[byte & 0xF];
}

// C2 followed by 80-9F: a C1 control (CSI is C2 9B) to a UTF-8 terminal.
bool StartsC1Control(std::string_view text, std::size_t at) {
  // The size test keeps the read of text[at + 1] in range when C2 is the last byte.
  if (static_cast<unsigned char>(text[at]) != 0xC2 || at + 1 >= text.size()) return false;
  const auto next = static_cast<unsigned char>(text[at + 1]);
  return next >= 0x80 && next <= 0x9F;
}

}  // namespace

std::string ConsoleText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x20 || byte == 0x7F) {
      AppendEscaped(shown, byte);
    } else if (StartsC1Control(text, at)) {
      AppendEscaped(shown, byte);
      // Steps past the second byte so that the loop does not copy it raw: C2 9B gives \xC2\x9B.
      AppendEscaped(shown, static_cast<unsigned char>(text[++at]));
    } else {
      shown += text[at];
    }
  }
  return shown;
}

}  // namespace arkwell
