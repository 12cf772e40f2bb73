/*
 * Makes each broken archive from the same good one by a small edit, as a function that runs only
 * when a test calls it with a generation. That call builds fresh parts from the good members,
 * applies the parts edit, joins them into bytes and then applies the bytes edit, so cases share no
 * state. Parts edits reach directory records and stored data before joining; bytes edits change
 * the header, flip bytes or cut the result. The table pairs each maker with the text expected from
 * the reader and, for damage confined to one member's data, that member's name.
 */
#include "support/HostileArchives.h"

#include <functional>

#include "format/ByteSink.h"
#include "format/Header.h"

namespace arkwell::test {

namespace {

// The archive with its header's fields changed, written back in place.
TBytesEdit HeaderEdited(std::function<void(TAPKHeader&)> edit) {
  // The edit is captured by copy because the returned function runs long after this call has
  // ended.
  return [=](TBuffer& bytes) {
    // The parse result is dereferenced unchecked, so the bytes must still begin with a header that
    // parses when this edit runs.
    TAPKHeader header = *ParseHeader(bytes);
    edit(header);
    // The sink works on the same buffer, and going back to the start puts the new header over the
    // old one. The data area and the directory behind it keep their bytes, so only the header
    // disagrees with them.
    TMemorySink sink(bytes);
    sink.SeekToStart();
    WriteHeader(sink, header);
  };
}

// Needs a header that still parses. In the cases that cut the archive, this runs as the argument
// of resize and so reads the offset before the bytes are gone.
std::uint32_t DirOffsetOf(const TBuffer& bytes) {
  return ParseHeader(bytes)->DirOffset;
}

}  // namespace

const std::vector<TMemberSpec>& GoodMembers() {
  // The cases address these members by position: 0 is the raw one, 1 the compressed and scrambled
  // one, 2 the one only compressed. Their expected messages also spell out the names, so a changed
  // order, name or flag here must be followed through the whole table. The long runs of one letter
  // make sure that compression has something to shorten.
  static const std::vector<TMemberSpec> members = {
      {"good.txt", "good", false, false},
      {"sub\\b.txt", std::string(200, 'b'), true, true},
      {"c.txt", std::string(300, 'c'), true, false},
  };
  return members;
}

TArchiveMaker Hostile(TPartsEdit editParts, TBytesEdit editBytes) {
  // Both edits are copied into the maker, which can therefore be called again, once for each
  // generation, and starts from unedited parts each time.
  return [=](TFormatGeneration generation) {
    TArchiveParts parts = MakeArchiveParts(generation, GoodMembers());
    // An empty std::function throws when called, so an edit left out is skipped by this test; the
    // same holds for the bytes edit after joining.
    if (editParts) editParts(parts);
    TBuffer bytes = JoinArchive(parts);
    if (editBytes) editBytes(bytes);
    return bytes;
  };
}

TArchiveMaker HostileBytes(TBytesEdit editBytes) {
  // The empty braces become an empty parts edit, which Hostile skips.
  return Hostile({}, std::move(editBytes));
}

TPartsEdit FirstNamed(std::string name) {
  // The name is changed before joining, so it reaches the directory through the normal path and
  // may have a length different from the old one.
  return [=](TArchiveParts& parts) { parts.Entries[0].Name = name; };
}

std::vector<THostileArchive> HostileArchives() {
  // These texts are shared by several cases. Different damage can lead to the same message: a
  // wrong magic, an unknown version and an empty file all expect this one.
  const std::string notApk = "not an APK archive: bad magic, version or length";
  const std::string cutShort = "the archive is cut short or damaged: ";
  const std::string noInflate = cutShort + "the stored directory does not inflate to DirSize";
  // Cut lengths follow the header layout: 3 bytes keep the magic but lose the version, while 7
  // keep the version and stop inside DirOffset. The flipped header byte is number 12, PreStep, in
  // generation 3 and number 4, the low byte of DirOffset, otherwise. StoredSize is raised on the
  // last member because no later member's start depends on it, which leaves the end of the data
  // area as the rule broken.
  return {
      {"bad magic", HostileBytes([](TBuffer& b) { b[0] = 'X'; }), notApk, {}},
      {"unknown version", HostileBytes([](TBuffer& b) { b[3] = 4; }), notApk, {}},
      {"empty file", HostileBytes([](TBuffer& b) { b.clear(); }), notApk, {}},
      {"cut inside the header",
       HostileBytes([](TBuffer& b) { b.resize(7); }),
       cutShort + "it ends inside its header",
       {}},
      {"cut inside the magic", HostileBytes([](TBuffer& b) { b.resize(3); }), notApk, {}},
      {"placeholder header",
       HostileBytes(HeaderEdited([](TAPKHeader& h) { h.DirOffset = h.DirSize = 0; })),
       "the archive is unfinished: its writer stopped before the directory (DirOffset is 0)",
       {}},
      {"cut after the header",
       HostileBytes([](TBuffer& b) { b.resize(HeaderLength(b[3])); }),
       "lies outside the archive",
       {}},
      {"cut at DirOffset",
       HostileBytes([](TBuffer& b) { b.resize(DirOffsetOf(b)); }),
       cutShort + "DirOffset ",
       {}},
      {"cut one byte into the directory",
       HostileBytes([](TBuffer& b) { b.resize(DirOffsetOf(b) + 1); }),
       noInflate,
       {}},
      {"cut by the last byte", HostileBytes([](TBuffer& b) { b.pop_back(); }), noInflate, {}},
      {"a byte after the directory",
       HostileBytes([](TBuffer& b) { b.push_back(0); }),
       noInflate,
       {}},
      {"DirOffset past the end",
       HostileBytes(HeaderEdited([](TAPKHeader& h) { h.DirOffset = 0xFFFFFFF0u; })),
       cutShort + "DirOffset 4294967280 lies outside the archive",
       {}},
      {"DirOffset inside the header",
       HostileBytes(HeaderEdited([](TAPKHeader& h) { h.DirOffset = 5; })),
       "DirOffset 5 lies outside the archive",
       {}},
      {"DirSize no stored directory that short can give",
       HostileBytes(HeaderEdited([](TAPKHeader& h) { h.DirSize = 0xFFFFFFF0u; })),
       cutShort + "DirSize 4294967280 cannot come from a stored directory of",
       {}},
      {"DirSize one too large",
       HostileBytes(HeaderEdited([](TAPKHeader& h) { h.DirSize += 1; })),
       noInflate,
       {}},
      {"flipped byte in the stored directory",
       HostileBytes([](TBuffer& b) { b[DirOffsetOf(b) + 3] ^= 0x20; }),
       noInflate,
       {}},
      {"flipped PreStep or DirOffset byte in the header",
       HostileBytes([](TBuffer& b) { b[b[3] == 3 ? 12 : 4] ^= 0x01; }),
       noInflate,
       {}},
      {"overlapping ranges",
       Hostile([](TArchiveParts& p) { p.Entries[1].Offset = p.Entries[0].Offset; }),
       "member \"sub\\b.txt\" does not begin where the previous one ends",
       {}},
      {"a gap between ranges",
       Hostile([](TArchiveParts& p) { p.Entries[2].Offset += 1; }),
       "member \"c.txt\" does not begin where the previous one ends",
       {}},
      {"StoredSize past the data area",
       Hostile([](TArchiveParts& p) { p.Entries[2].StoredSize += 1; }),
       "the members do not end at DirOffset",
       {}},
      {"raw member whose sizes differ",
       Hostile([](TArchiveParts& p) { p.Entries[0].OriginalSize += 1; }),
       "member \"good.txt\" has a StoredSize its flags do not allow",
       {}},
      {"unknown flag bit",
       Hostile([](TArchiveParts& p) { p.Entries[0].Flags |= 4; }),
       "member \"good.txt\" has unknown flags",
       {}},
      {"Reserved set",
       Hostile([](TArchiveParts& p) { p.Entries[2].Reserved = 1; }),
       "member \"c.txt\" has a non-zero Reserved field",
       {}},
      {"OriginalSize of 2 GiB",
       Hostile([](TArchiveParts& p) { p.Entries[2].OriginalSize = 0x80000000u; }),
       "member \"c.txt\" is 2 GiB or larger",
       {}},
      {"OriginalSize past what deflate gives from StoredSize",
       Hostile([](TArchiveParts& p) {
         // One more than the largest size the ratio limit of 1032 to 1 lets through. With a
         // StoredSize of 20 this gives 21672, which divided by 1032 is 21 and so more than 20; the
         // claim is refused from the directory alone.
         p.Entries[2].OriginalSize = p.Entries[2].StoredSize * 1032 + 1032;
       }),
       "member \"c.txt\" claims",
       {}},
      {"duplicate names",
       Hostile([](TArchiveParts& p) { p.Entries[2].Name = "good.txt"; }),
       "member name \"good.txt\" occurs twice",
       {}},
      {"flipped byte in raw member data", Hostile([](TArchiveParts& p) { p.Stored[0][1] ^= 0x01; }),
       "bad CRC-32 for good.txt", "good.txt"},
      {"wrong CRC-32 in the record", Hostile([](TArchiveParts& p) { p.Entries[0].Crc ^= 1; }),
       "bad CRC-32 for good.txt", "good.txt"},
      {"broken zlib header of a scrambled member",
       Hostile([](TArchiveParts& p) { p.Stored[1][0] ^= 0xFF; }),
       "damaged compressed data for sub\\b.txt", "sub\\b.txt"},
      {"OriginalSize short of the stream",
       Hostile([](TArchiveParts& p) { p.Entries[2].OriginalSize -= 1; }),
       "damaged compressed data for c.txt", "c.txt"},
      {"OriginalSize at the most deflate gives from StoredSize", Hostile([](TArchiveParts& p) {
         // The other side of that limit: with a StoredSize of 20 this gives 21671, which divided
         // by 1032 still rounds down to 20. The directory is accepted, and the false size shows
         // only when the member's data is inflated and ends early.
         p.Entries[2].OriginalSize = p.Entries[2].StoredSize * 1032 + 1031;
       }),
       "wrong length for c.txt", "c.txt"},
      {"OriginalSize beyond the stream",
       Hostile([](TArchiveParts& p) { p.Entries[2].OriginalSize += 1; }), "wrong length for c.txt",
       "c.txt"},
  };
}

}  // namespace arkwell::test
