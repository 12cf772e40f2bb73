/*
 * Builds one member's JSON object by joining text in a fixed key order. A stored name may be any
 * bytes, while JSON text must be UTF-8, so the name is checked first and given as readable text
 * only if it passes. The Base64 form is added in either case, so a script can always recover the
 * exact bytes.
 */
#include "unpacker/MemberJson.h"

#include <cstdio>
#include <string_view>

namespace arkwell {

namespace {

// Strict UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing past
// U+10FFFF.
bool IsUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    // Only the second byte's range depends on the lead byte. After E0 it starts at A0, so the
    // overlong E0 80 80 is refused; after ED it ends at 9F, which shuts out the surrogates.
    unsigned char low = 0x80;  // the range of the second byte
    unsigned char high = 0xBF;
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // C0 and C1 could only start overlong forms of ASCII, so they fall through to the refusal, as
    // do stray continuation bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is refused here, before the loop below reads past
    // it.
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return false;
    }
    i += length;
  }
  return true;
}

// A JSON string (RFC 8259) of UTF-8 text: quotes, backslashes and control
// bytes escaped, everything else as it is.
std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(byte));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + '"';
}

// Base64 with padding (RFC 4648, section 4).
std::string Base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Rounds up to whole groups of three: 4 bytes give (4 + 2) / 3 * 4 = 8 digits.
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    // The cast to unsigned char keeps a byte of 0x80 or more from being sign-extended over the
    // rest of the group. A lone "A" (0x41) gives the group 0x410000, whose top two digits are both
    // 16, hence "QQ==".
    std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (left > 1)
      group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (left > 2) group |= static_cast<unsigned char>(bytes[i + 2]);
    out += kDigits[(group >> 18) & 63];
    out += kDigits[(group >> 12) & 63];
    out += left > 1 ? kDigits[(group >> 6) & 63] : '=';
    out += left > 2 ? kDigits[group & 63] : '=';
  }
  return out;
}

}  // namespace

std::string MemberJson(const TAPKEntry& entry) {
  std::string line = "{";
  if (IsUtf8(entry.Name) && entry.Name.find('/') == std::string::npos) {
    // A copy, because the Base64 below needs the name with its stored separators.
    std::string path = entry.Name;
    for (char& c : path) {
      if (c == kStoredNameSeparator) c = '/';
    }
    line += "\"name\":" + JsonString(path) + ",";
  }
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08X", static_cast<unsigned>(entry.Crc));
  line += "\"name_base64\":\"" + Base64(entry.Name) + "\"";
  line += ",\"size\":" + std::to_string(entry.OriginalSize);
  line += ",\"stored_size\":" + std::to_string(entry.StoredSize);
  line += ",\"crc32\":\"" + std::string(crc) + "\"";
  line += ",\"offset\":" + std::to_string(entry.Offset);
  line +=
      std::string(",\"compressed\":") + ((entry.Flags & kFlagCompressed) != 0 ? "true" : "false");
  line += std::string(",\"scrambled\":") + ((entry.Flags & kFlagScrambled) != 0 ? "true" : "false");
  return line + "}";
}

}  // namespace arkwell
