/*
 * Escapes control bytes for display: 0x1B becomes \x1B.
 */
#include "archiver/ConsoleText.h"

namespace arkwell {

std::string ConsoleText(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(text.size());
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up would be negative and pass for control bytes.
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0xF];
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace arkwell
