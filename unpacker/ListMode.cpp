/*
 * Prints an archive's directory in one of three forms, from the entries alone. The table passes
 * its heading, member lines and total through one format string, so their columns line up. The
 * JSON form leaves each line to MemberJson, and the zero-terminated form gathers names in a buffer
 * and writes them in batches.
 */
#include "unpacker/ListMode.h"

#include <cstdio>
#include <string>

#include "platform/Console.h"
#include "platform/ConsoleText.h"
#include "unpacker/MemberJson.h"

namespace arkwell {

namespace {

// Flags, original size, stored size and CRC-32 columns; the name follows.
constexpr const char* kColumns = "%-5s %10s %10s  %-8s  ";

std::string Columns(const std::string& flags, const std::string& original,
                    const std::string& stored, const std::string& crc) {
  // The widths in kColumns are minimums, so long numbers widen the line. Two 64-bit totals of 20
  // digits give 5+1+20+1+20+2+8+2 = 59 characters, which fit with the terminator.
  char line[64];
  std::snprintf(line, sizeof line, kColumns, flags.c_str(), original.c_str(), stored.c_str(),
                crc.c_str());
  return line;
}

std::string FlagText(std::uint8_t flags) {
  std::string text;
  text += (flags & kFlagCompressed) != 0 ? 'c' : '-';
  text += (flags & kFlagScrambled) != 0 ? 's' : '-';
  return text;
}

std::string CrcText(std::uint32_t crc) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(crc));
  return text;
}

void ListTable(const TArchiveDirectory& directory) {
  platform::WriteLine(Columns("flags", "original", "stored", "crc-32") + "name");
  std::uint64_t original = 0;
  std::uint64_t stored = 0;
  for (const TAPKEntry& entry : directory.Entries) {
    original += entry.OriginalSize;
    stored += entry.StoredSize;
    platform::WriteLine(Columns(FlagText(entry.Flags), std::to_string(entry.OriginalSize),
                                std::to_string(entry.StoredSize), CrcText(entry.Crc)) +
                        ConsoleText(entry.Name));
  }
  const std::size_t count = directory.Entries.size();
  // The empty CRC text is padded to 8 blanks, which puts the member count under the name column.
  platform::WriteLine(Columns("total", std::to_string(original), std::to_string(stored), "") +
                      std::to_string(count) + (count == 1 ? " member" : " members"));
}

void ListJson(const TArchiveDirectory& directory) {
  for (const TAPKEntry& entry : directory.Entries) platform::WriteLine(MemberJson(entry));
}

// The names go out in pieces of about 64 KiB, as the lines of the other forms.
void ListZero(const TArchiveDirectory& directory) {
  constexpr std::size_t kPiece = 64 * 1024;
  std::string piece;
  auto writeOut = [&] {
    platform::WriteOut({reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()});
    piece.clear();
  };
  for (const TAPKEntry& entry : directory.Entries) {
    for (char c : entry.Name) piece += c == kStoredNameSeparator ? '/' : c;
    piece += '\0';
    // Tested only after a whole name and its byte 0, so a piece can pass 64 KiB by part of one
    // name.
    if (piece.size() >= kPiece) writeOut();
  }
  // Writes the last, shorter piece; an empty directory writes nothing at all.
  if (!piece.empty()) writeOut();
}

}  // namespace

void RunListMode(const TArchiveDirectory& directory, TListForm form) {
  switch (form) {
    case TListForm::Table:
      return ListTable(directory);
    case TListForm::Json:
      return ListJson(directory);
    case TListForm::Zero:
      return ListZero(directory);
  }
}

}  // namespace arkwell
