/*
 * Writes source trees below a root that the caller provides, each made to bring out one kind of
 * input. A table pairs every builder with a name, and nothing is written until Build is called
 * with a directory. The table lives for the whole run, so references to its entries stay valid.
 */
#include "support/SampleTrees.h"

#include <stdexcept>

#include "support/TestData.h"

namespace arkwell::test {

namespace {

std::string Repeated(const std::string& text, std::size_t times) {
  std::string bytes;
  for (std::size_t i = 0; i < times; ++i) bytes += text;
  return bytes;
}

void Flat(const fs::path& root) {
  WriteFile(root / "a.txt", "abc");
  WriteFile(root / "b.txt", "hello, world\n");
  WriteFile(root / "c.dat", Repeated("0123456789", 30));
}

void Nested(const fs::path& root) {
  WriteFile(root / "top" / "mid" / "file.ext", "two levels down");
  WriteFile(root / "top" / "side.txt", "one level down");
  WriteFile(root / "root.txt", "at the root");
  // No file lies in this directory, so it has to be made explicitly; it shows what becomes of a
  // directory that contributes no member.
  fs::create_directories(root / "top" / "mid" / "empty-dir");
}

void EmptyFiles(const fs::path& root) {
  WriteFile(root / "empty.txt", "");
  WriteFile(root / "sub" / "also-empty", "");
  WriteFile(root / "one.txt", "x");
}

void MixedData(const fs::path& root) {
  // 400 lines of 44 bytes, 17600 in all, shrink well, while the noise does not. The three bytes of
  // tiny.txt grow when compressed, since zlib's header and checksum alone take six.
  WriteFile(root / "text.txt", Repeated("the quick brown fox jumps over the lazy dog\n", 400));
  WriteFile(root / "noise.bin", Text(NoiseBytes(8192, 1)));
  WriteFile(root / "tiny.txt", "abc");
  WriteFile(root / "sub" / "zeros.bin", std::string(5000, '\0'));
}

void HighBytes(const fs::path& root) {
  // The byte E9 alone is not valid UTF-8, C3 A4 in the next path is, and FC FF is not, so names
  // are covered both ways. A hex escape runs on through every hex digit after it; here a dot or an
  // r ends it.
  WriteFile(root / "caf\xE9.txt", "latin-1 e acute");
  WriteFile(root / "\xC3\xA4rger" / "\xFC\xFF.bin", "high bytes in both levels");
}

void DotFiles(const fs::path& root) {
  WriteFile(root / ".hidden", "hidden file");
  WriteFile(root / ".config" / ".inner", "hidden in a hidden directory");
  WriteFile(root / "visible.txt", "plain");
}

// More progress lines than standard output gathers in one write (64 KiB),
// and members stored as they are that are read in pieces of 256 KiB: one
// piece and a byte, several pieces and a short one, exactly one piece (read
// whole).
void ManyAndLarge(const fs::path& root) {
  // Counting from 10000 keeps every number at five digits and each name at 42 characters. With its
  // directory and separator a path has 45, so 1500 of them make 67500 bytes, more than the 65536
  // of one write.
  for (unsigned i = 0; i < 1500; ++i) {
    const std::string name = "a-file-name-of-some-forty-characters-" + std::to_string(10000 + i);
    WriteFile(root / ("d" + std::to_string(i % 3)) / name, std::to_string(i));
  }
  // 30000 lines of 35 bytes are 1050000, enough for the longest cut below, 786449 bytes; substr
  // would silently return less from a shorter text.
  const std::string text = Repeated("line of text that deflate shortens\n", 30000);
  WriteFile(root / "one-piece-and-a-byte.txt", text.substr(0, 256 * 1024 + 1));
  WriteFile(root / "pieces.txt", text.substr(0, 3 * 256 * 1024 + 17));
  WriteFile(root / "one-piece.bin", Text(NoiseBytes(256 * 1024, 2)));
}

}  // namespace

void PrintTo(const TSampleTree& tree, std::ostream* out) {
  *out << tree.Name;
}

const std::vector<TSampleTree>& SampleTrees() {
  // These names are the keys for FindSampleTree, which compares them exactly and returns the first
  // match.
  static const std::vector<TSampleTree> trees = {
      {"Flat", Flat},
      {"Nested", Nested},
      {"EmptyFiles", EmptyFiles},
      {"MixedData", MixedData},
      {"HighBytes", HighBytes},
      {"DotFiles", DotFiles},
      {"ManyAndLarge", ManyAndLarge},
  };
  return trees;
}

const TSampleTree& FindSampleTree(const std::string& name) {
  for (const TSampleTree& tree : SampleTrees()) {
    if (tree.Name == name) return tree;
  }
  // A misspelt name ends here with an exception, so a test cannot go on with the wrong tree.
  throw std::invalid_argument("no sample tree " + name);
}

}  // namespace arkwell::test
