// Several threads on one reader at once: records, look-ups, whole reads,
// streams and member handles (several on one member among them), each
// thread checking every byte; extraction beside them; a writer on several
// threads. Run under ThreadSanitizer by the tsan phase, on small archives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "arkwell/arkwell.h"
#include "support/ArchiveImage.h"
#include "support/TestSupport.h"

namespace arkwell::test {
namespace {

// Builds members of about 150 KB of numbered lines, works on them from several threads at once and
// compares the results with the text that went in. Each line carries its member and its own
// number, so bytes from a wrong member or offset do not match. Threads sharing a reader run
// ReadEveryMember and leave a verdict in a slot of their own, which the main thread looks at only
// after the joins. The writer test instead makes one archive twice, with one thread and with four,
// and compares the files.
std::string Contents(int member) {
  std::string text;
  for (int line = 0; text.size() < 150000; ++line) {
    text += "member " + std::to_string(member) + " line " + std::to_string(line) + "\n";
  }
  return text;
}

// The context is the string passed beside the callback, so threads that stream at once share
// nothing here. Appending gives the same text whether a member comes in one call or in many.
int AppendTo(void* context, const void* data, std::size_t size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), size);
  return 0;
}

// One thread's round over every member; false at the first wrong answer.
bool ReadEveryMember(arkwell_reader* reader, const std::vector<std::string>& contents, int thread) {
  // Starts at thread + 1, so each thread seeks to a sequence of offsets of its own; the unsigned
  // arithmetic below wraps modulo 2^32.
  std::uint32_t state = static_cast<std::uint32_t>(thread) + 1;
  for (std::size_t i = 0; i < contents.size(); ++i) {
    // Members in another order on each thread, so that they meet.
    const std::size_t index = (i + static_cast<std::size_t>(thread)) % contents.size();
    const std::string& want = contents[index];
    arkwell_entry entry;
    std::size_t found = 0;
    if (arkwell_reader_entry(reader, index, &entry) != ARKWELL_OK ||
        arkwell_reader_find(reader, entry.name, &found) != ARKWELL_OK || found != index) {
      return false;
    }
    std::string whole(want.size(), '\0');
    if (arkwell_reader_read(reader, index, whole.data(), whole.size()) != ARKWELL_OK ||
        whole != want) {
      return false;
    }
    std::string streamed;
    if (arkwell_reader_stream(reader, index, AppendTo, &streamed) != ARKWELL_OK ||
        streamed != want) {
      return false;
    }
    arkwell_member* member = nullptr;
    if (arkwell_member_open(reader, index, &member) != ARKWELL_OK) return false;
    // A wrong answer ends the loop through this flag instead of a return, so that the handle is
    // still closed below.
    bool right = true;
    for (int k = 0; k < 12 && right; ++k) {
      state = state * 1664525u + 1013904223u;
      const std::size_t at = state % want.size();
      char piece[3000];
      std::size_t done = 0;
      // The order matters: the read sets done before the comparison uses it. The count is checked
      // too, as a read that stops early would still match: with a text of 150010 bytes and at =
      // 149000, done must be 1010, and 3000 wherever that many are left.
      right = arkwell_member_seek(member, at) == ARKWELL_OK &&
              arkwell_member_read(member, piece, sizeof piece, &done) == ARKWELL_OK &&
              want.compare(at, done, piece, done) == 0 &&
              done == std::min(sizeof piece, want.size() - at);
    }
    arkwell_member_close(member);
    if (!right) return false;
  }
  return true;
}

TEST(ReaderThreads, ManyThreadsReadOneReader) {
  std::vector<TMemberSpec> members;
  std::vector<std::string> contents;
  for (int i = 0; i < 6; ++i) {
    contents.push_back(Contents(i));
    // The two flags go through all four pairs: member 0 has true and false, 1 false and true, 2
    // both, 3 neither.
    members.push_back({"m" + std::to_string(i), contents.back(), i % 2 == 0, i % 3 != 0});
  }
  const TBuffer image = BuildArchiveImage(TFormatGeneration::Three, members);
  TScratchDir scratch;
  const std::string path = (scratch / "threads.apk").string();
  WriteFile(path, std::string(image.begin(), image.end()));
  for (bool fromFile : {false, true}) {
    SCOPED_TRACE(fromFile ? "from a file" : "from memory");
    arkwell_reader* reader = nullptr;
    ASSERT_EQ(fromFile ? arkwell_reader_open(path.c_str(), &reader)
                       : arkwell_reader_open_memory(image.data(), image.size(), &reader),
              ARKWELL_OK);
    constexpr int kThreads = 8;
    // Chars and not vector<bool>, whose elements share storage: threads writing neighbouring slots
    // would then race.
    std::vector<char> passed(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // t is copied, as the loop changes it while the thread runs; the rest is taken by reference
      // and outlives the threads, which are joined in this scope.
      threads.emplace_back([&, t] { passed[t] = ReadEveryMember(reader, contents, t) ? 1 : 0; });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(passed[t]) << "thread " << t;
    arkwell_reader_close(reader);
  }
}

// Extraction on several workers beside threads that read the same reader,
// and a second extraction at once into a target of its own.
TEST(ReaderThreads, ExtractionsRunBesideReads) {
  std::vector<TMemberSpec> members;
  std::vector<std::string> contents;
  for (int i = 0; i < 6; ++i) {
    contents.push_back(Contents(i));
    // The backslash separates directories in a member's name: member 3 is d1\m3 and must come out
    // as d1/m3 under each target.
    members.push_back({"d" + std::to_string(i % 2) + "\\m" + std::to_string(i), contents.back(),
                       i % 2 == 0, i % 3 != 0});
  }
  const TBuffer image = BuildArchiveImage(TFormatGeneration::Two, members);
  TScratchDir scratch;
  fs::create_directories(scratch / "one");
  fs::create_directories(scratch / "two");
  arkwell_reader* reader = nullptr;
  ASSERT_EQ(arkwell_reader_open_memory(image.data(), image.size(), &reader), ARKWELL_OK);
  std::vector<char> passed(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] { passed[t] = ReadEveryMember(reader, contents, t) ? 1 : 0; });
  }
  for (int t = 2; t < 4; ++t) {
    // Copied into the lambda, since this string is gone when the pass ends, perhaps before its
    // thread has used it.
    const std::string target = (scratch / (t == 2 ? "one" : "two")).string();
    threads.emplace_back([&, t, target] {
      passed[t] =
          arkwell_reader_extract_all(reader, target.c_str(), 0, 3, nullptr, nullptr) == ARKWELL_OK;
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 4; ++t) EXPECT_TRUE(passed[t]) << "thread " << t;
  for (const char* target : {"one", "two"}) {
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(
          ReadFile(scratch / target / ("d" + std::to_string(i % 2)) / ("m" + std::to_string(i))),
          contents[i]);
    }
  }
  arkwell_reader_close(reader);
}

// A writer on four threads: members added one by one through its pipeline
// and a tree through the walk give the bytes of one thread.
TEST(WriterThreads, GiveTheBytesOfOneThread) {
  TScratchDir scratch;
  fs::create_directories(scratch / "tree" / "sub");
  for (int i = 0; i < 6; ++i) {
    // Appending an empty path adds no level, so f0, f2 and f4 lie in the tree itself and f1, f3
    // and f5 in sub.
    WriteFile(scratch / "tree" / (i % 2 ? "sub" : "") / ("f" + std::to_string(i)), Contents(i));
  }
  WriteFile(scratch / "file.txt", Contents(7));
  std::vector<std::string> archives;
  for (unsigned threads : {1u, 4u}) {
    // Beside the tree and not in it, so that the walk does not meet the archive being written.
    const std::string path = (scratch / ("out" + std::to_string(threads) + ".apk")).string();
    arkwell_writer* writer = nullptr;
    ASSERT_EQ(arkwell_writer_create(path.c_str(), 3, ARKWELL_COMPRESS | ARKWELL_SCRAMBLE, &writer),
              ARKWELL_OK);
    ASSERT_EQ(arkwell_writer_set_threads(writer, threads), ARKWELL_OK);
    const std::string text = Contents(8);
    EXPECT_EQ(arkwell_writer_add(writer, "first.txt", text.data(), text.size()), ARKWELL_OK);
    EXPECT_EQ(arkwell_writer_add_file(writer, "file.txt", (scratch / "file.txt").string().c_str()),
              ARKWELL_OK);
    EXPECT_EQ(
        arkwell_writer_add_tree(writer, (scratch / "tree").string().c_str(), nullptr, nullptr),
        ARKWELL_OK);
    // Three bytes after far larger members: however soon they are ready on four threads, they must
    // land where one thread puts them.
    EXPECT_EQ(arkwell_writer_add(writer, "last.txt", "end", 3), ARKWELL_OK);
    ASSERT_EQ(arkwell_writer_finish(writer), ARKWELL_OK);
    archives.push_back(ReadFile(path));
  }
  EXPECT_TRUE(archives[0] == archives[1]) << "the archives differ";
}

}  // namespace
}  // namespace arkwell::test
