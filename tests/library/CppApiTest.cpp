// The header-only C++ API over the shared library: RAII readers and
// writers, results and errors carried as exceptions with the C API's code
// and message.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <ranges>
#include <stdexcept>
#include <string>
#include <vector>

#include "arkwell/arkwell.hpp"
#include "support/ArchiveImage.h"
#include "support/HostileArchives.h"
#include "support/TestSupport.h"
#include "transforms/Compress.h"

namespace arkwell::test {
namespace {

// Drives the C++ wrapper over images built in memory and archives written to a scratch directory,
// and compares what comes back with what went in. The reading tests share the fixture's two-member
// image, while the writer tests finish an archive in a directory of their own and reopen it with a
// reader. Expected failures go through CodeOf, which turns a thrown ELibraryError into a code and
// a message to compare. Bytes and Text convert between the core's buffers, the wrapper's std::byte
// spans and strings; Bytes gives a view, so its buffer has to outlive the span.
std::span<const std::byte> Bytes(const TBuffer& buffer) {
  return std::as_bytes(std::span(buffer));
}

std::string Text(const std::vector<std::byte>& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Runs body and returns the code of the ELibraryError it throws, with its
// message in message.
template <typename TBody>
int CodeOf(TBody body, std::string& message) {
  // An exception that is no ELibraryError passes through and fails the test. After a body that
  // does not throw, message still holds what an earlier call left there, so it says something only
  // after a code other than ARKWELL_OK.
  try {
    body();
  } catch (const ELibraryError& error) {
    message = error.what();
    return error.Code();
  }
  return ARKWELL_OK;
}

// 102400 times the same letter, so deflate makes it far shorter and the compressed flag of member
// 1 is a real one.
const std::string kBig(100 * 1024, 'z');  // more than one piece of a stream

// gtest builds a new fixture for each test, so no test sees an image another one used, and Image
// outlives the readers that the test bodies open on it as locals.
class CppApiTest : public ::testing::Test {
 protected:
  // The two flags are compressed and scrambled, in this order: a.txt is stored and scrambled,
  // sub\big is compressed and not scrambled. So both flags occur set and clear, and reading the
  // two members takes both ways through the data.
  const TBuffer Image = BuildArchiveImage(
      TFormatGeneration::Three, {{"a.txt", "abc", false, true}, {"sub\\big", kBig, true, false}});
};

TEST_F(CppApiTest, ReadsEveryMember) {
  TReader reader = TReader::OpenMemory(Bytes(Image));
  EXPECT_EQ(Version(), ARKWELL_EXPECTED_VERSION);
  EXPECT_EQ(reader.Generation(), 3);
  // ASSERT and not EXPECT: the lines below read entries 0 and 1, which means nothing when the
  // count is wrong.
  ASSERT_EQ(reader.Count(), 2u);
  const TEntry entry = reader.Entry(1);
  EXPECT_EQ(entry.Name, "sub\\big");
  EXPECT_EQ(entry.OriginalSize, kBig.size());
  EXPECT_TRUE(entry.Compressed());
  EXPECT_FALSE(entry.Scrambled());
  EXPECT_TRUE(reader.Entry(0).Scrambled());
  EXPECT_EQ(reader.Find("sub\\big"), 1u);
  EXPECT_EQ(Text(reader.Read(0)), "abc");
  std::string streamed;
  int pieces = 0;
  // The sink appends in the order of the calls, so the comparison with kBig checks the order of
  // the pieces as well as their bytes.
  reader.Stream(1, [&](std::span<const std::byte> piece) {
    streamed.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    ++pieces;
  });
  EXPECT_EQ(streamed, kBig);
  EXPECT_GT(pieces, 1);
}

TEST_F(CppApiTest, ANameNotThereIsEmptyEvenWithANulInside) {
  TReader reader = TReader::OpenMemory(Bytes(Image));
  EXPECT_EQ(reader.Find("b.txt"), std::nullopt);
  // Cut at the NUL, the name would be "a.txt", which is there.
  EXPECT_EQ(reader.Find(std::string_view("a.txt\0b", 7)), std::nullopt);
}

TEST_F(CppApiTest, FailuresThrowTheCodeAndTheMessage) {
  std::string message;
  EXPECT_EQ(CodeOf([] { TReader::Open("/nonexistent/x.apk"); }, message), ARKWELL_ERROR_IO);
  EXPECT_NE(message.find("/nonexistent/x.apk"), std::string::npos) << message;
  TReader reader = TReader::OpenMemory(Bytes(Image));
  EXPECT_EQ(CodeOf([&] { reader.Entry(2); }, message), ARKWELL_ERROR_ARGUMENT);
  EXPECT_EQ(message, "index 2 is past the end: the archive has 2 members");
  std::vector<std::byte> small(2);
  // a.txt has 3 bytes, so a span of 2 is one byte short, and the read is refused instead of giving
  // the first two.
  EXPECT_EQ(CodeOf([&] { reader.Read(0, small); }, message), ARKWELL_ERROR_ARGUMENT);

  const std::vector<THostileArchive> cases = HostileArchives();
  // The name has to be one in the table, because the iterator is dereferenced at once. The case is
  // copied out of the vector and used twice, to build the image and to give the message expected
  // of it.
  const auto badCrc =
      *std::ranges::find(cases, "wrong CRC-32 in the record", &THostileArchive::Name);
  const TBuffer hostile = badCrc.Build(TFormatGeneration::Two);
  // Opening works although the member is damaged: the CRC-32 is compared when the data is read. A
  // throw here would be outside CodeOf and fail the test.
  TReader damaged = TReader::OpenMemory(Bytes(hostile));
  EXPECT_EQ(CodeOf([&] { damaged.Read(0); }, message), ARKWELL_ERROR_FORMAT);
  EXPECT_EQ(message, badCrc.Message);
}

TEST_F(CppApiTest, WhatTheSinkThrowsComesOutOfStream) {
  // Derived from nothing, not even std::exception, so the test passes only when the wrapper hands
  // on the very object the sink threw and does not turn it into an error of its own.
  struct EFull {};
  TReader reader = TReader::OpenMemory(Bytes(Image));
  int pieces = 0;
  EXPECT_THROW(reader.Stream(1,
                             [&](std::span<const std::byte>) {
                               ++pieces;
                               throw EFull();
                             }),
               EFull);
  // kBig takes more than one piece, so a count of 1 shows that the sink is not called again once
  // it has thrown.
  EXPECT_EQ(pieces, 1);
  EXPECT_EQ(Text(reader.Read(0)), "abc");  // still usable
}

TEST_F(CppApiTest, AMovedReaderOwnsTheHandle) {
  TReader first = TReader::OpenMemory(Bytes(Image));
  arkwell_reader* handle = first.Handle();
  TReader second = std::move(first);
  // The same pointer before and after: the move hands the handle over and does not open a second
  // reader.
  EXPECT_EQ(second.Handle(), handle);
  EXPECT_EQ(first.Handle(), nullptr);
  std::string message;
  // The emptied reader passes its null handle to the C API, which refuses it with a code. Using a
  // moved-from reader is therefore an error that can be caught.
  EXPECT_EQ(CodeOf([&] { first.Generation(); }, message), ARKWELL_ERROR_ARGUMENT);
  first = std::move(second);
  EXPECT_EQ(first.Count(), 2u);
}

// ---- The reading side: entries as a range, member readers and streams,
// text, nothing but ELibraryError out of it ----

static_assert(std::ranges::forward_range<TEntries>);

TEST_F(CppApiTest, EntriesAreARange) {
  const TReader reader = TReader::OpenMemory(Bytes(Image));
  std::vector<std::string> names;
  for (const auto& entry : reader.Entries()) names.emplace_back(entry.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "sub\\big"}));
  EXPECT_EQ(reader.Entries().size(), 2u);
  // Entries() gives a temporary. std::ranges::find returns a usable iterator into it only if
  // TEntries is a borrowed range; otherwise the result is std::ranges::dangling, and the
  // dereference below would not compile.
  const auto big = std::ranges::find(reader.Entries(), "sub\\big", &TEntry::Name);
  EXPECT_EQ((*big).OriginalSize, kBig.size());
  EXPECT_EQ(reader.ReadText(1), kBig);
}

TEST_F(CppApiTest, AMemberReaderFillsSpansFromAnyPosition) {
  const TReader reader = TReader::OpenMemory(Bytes(Image));
  // Index 0 is the scrambled member of 3 bytes, index 1 the compressed one of 102400, so the same
  // reads and seeks run over both kinds of storage.
  for (std::size_t index : {0u, 1u}) {
    const std::string want = reader.ReadText(index);
    TMemberReader member = reader.OpenMember(index);
    EXPECT_EQ(member.Size(), want.size());
    std::string got;
    // With full reads kBig comes out as 102 pieces of 1000 bytes and one of 400. A read that gives
    // 0 is the end and stops the loop.
    char piece[1000];
    while (std::size_t n = member.Read(std::span<char>(piece))) got.append(piece, n);
    EXPECT_EQ(got, want);
    // For "abc" this is 1, so the two bytes read are "bc" and the position ends on the member's
    // end; for kBig it is 34133, well inside the data.
    const std::uint64_t at = want.size() / 3;
    member.Seek(at);
    std::vector<std::byte> bytes(2);
    EXPECT_EQ(member.Read(bytes), 2u);
    EXPECT_EQ(Text(bytes), want.substr(at, 2));
    EXPECT_EQ(member.Position(), at + 2);
    std::string message;
    EXPECT_EQ(CodeOf([&] { member.Seek(want.size() + 1); }, message), ARKWELL_ERROR_ARGUMENT);
    // The refused seek must leave the position where the last read put it, not at the start or the
    // end.
    EXPECT_EQ(member.Position(), at + 2);
  }
}

TEST_F(CppApiTest, AMemberStreamIsAnIstream) {
  std::string lines;
  for (int i = 0; i < 20000; ++i) lines += "line " + std::to_string(i) + "\n";  // past 64 KiB
  const TBuffer image =
      BuildArchiveImage(TFormatGeneration::Three, {{"lines.txt", lines, true, true}});
  const TReader reader = TReader::OpenMemory(Bytes(image));
  TMemberStream in(reader.OpenMember(0));
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    // ASSERT ends the test at the first wrong line; one lost byte would otherwise report thousands
    // of lines.
    ASSERT_EQ(line, "line " + std::to_string(count));
    ++count;
  }
  EXPECT_EQ(count, 20000);
  EXPECT_TRUE(in.eof());
  // The getline that found the end set failbit beside eofbit, and seekg does nothing while failbit
  // is set.
  in.clear();
  // "line 10000\n" starts after 10 lines of 7 bytes, 90 of 8, 900 of 9
  // and 9000 of 10.
  const std::streamoff at = 10 * 7 + 90 * 8 + 900 * 9 + 9000 * 10;
  in.seekg(at);
  EXPECT_EQ(in.tellg(), at);
  std::getline(in, line);
  EXPECT_EQ(line, "line 10000");
  in.seekg(-4, std::ios::end);
  std::getline(in, line);
  EXPECT_EQ(line, "999");
  in.clear();
  in.seekg(0, std::ios::beg);
  EXPECT_EQ(in.get(), 'l');
  // One past the end position, 208891, is refused. A bad seek shows in failbit, while damaged data
  // throws, as the next test checks.
  EXPECT_TRUE(in.seekg(static_cast<std::streamoff>(lines.size()) + 1).fail());
}

// The end of a checked pass that fails throws the library's error out of
// the stream's operation, not a std::ios_base::failure.
TEST(CppApiFaults, ADamagedMemberThrowsOutOfTheStream) {
  const std::vector<THostileArchive> cases = HostileArchives();
  const auto badCrc =
      *std::ranges::find(cases, "wrong CRC-32 in the record", &THostileArchive::Name);
  const TBuffer image = badCrc.Build(TFormatGeneration::Three);
  const TReader reader = TReader::OpenMemory(Bytes(image));
  TMemberStream in(reader.OpenMember(0));
  std::string line;
  std::string message;
  EXPECT_EQ(CodeOf(
                [&] {
                  // std::getline catches what the stream buffer throws, sets badbit, and rethrows
                  // it only when the stream's exception mask holds badbit. So the ELibraryError
                  // arrives here and bad() is true afterwards. The loop has to read to the end,
                  // where the CRC-32 is compared.
                  while (std::getline(in, line)) {
                  }
                },
                message),
            ARKWELL_ERROR_FORMAT);
  EXPECT_EQ(message, badCrc.Message);
  EXPECT_TRUE(in.bad());
}

// A member whose record claims 2 GiB - 1 bytes, as much as its 2 MiB of
// stored bytes could inflate to, though they give 2 MiB: read whole under a
// limit of 1 GiB of address space, it fails on its length, not on memory
// sized by the claim.
TEST(CppApiFaults, AReadGrowsWithTheBytesNotWithTheClaim) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#else
  std::string noise(2100 * 1024, '\0');
  std::uint32_t state = 1;
  for (char& c : noise) {
    // The byte is taken from the top of the state, because the low bits of such a generator repeat
    // after a few steps and would give deflate something to shorten.
    state = state * 1664525u + 1013904223u;
    c = static_cast<char>(state >> 24);
  }
  TArchiveParts parts = MakeArchiveParts(TFormatGeneration::Two, {{"claims", noise, false, false}});
  // Its own zlib stream, stored as compressed: random bytes do not shrink.
  TBuffer stream(noise.begin(), noise.end());
  ASSERT_TRUE(CompressBuffer(stream, true));
  parts.Stored[0] = stream;
  // Stored bytes, stored size and flag change together, so that the record still describes the
  // data that follows the header. Only OriginalSize is left untrue.
  parts.Entries[0].StoredSize = static_cast<std::uint32_t>(stream.size());
  parts.Entries[0].Flags = kFlagCompressed;
  parts.Entries[0].OriginalSize = 0x7FFFFFFFu;
  // Deflate gives at most about 1032 bytes for one. 2147483647 / 1032 is 2080895, and the stream
  // of 2150400 random bytes is longer, so the claim cannot be turned down as impossible from the
  // sizes alone.
  ASSERT_LE(parts.Entries[0].OriginalSize / 1032, parts.Entries[0].StoredSize);
  const TBuffer image = JoinArchive(parts);
  // The statement runs in a child process, so the address space limit does not stay with the other
  // tests. Status 0 is the expected error, 2 a limit that could not be set, 3 another code or
  // message, 4 a read that succeeded.
  EXPECT_EXIT(
      {
        struct rlimit limit;
        limit.rlim_cur = limit.rlim_max = rlim_t{1} << 30;
        if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
        try {
          const TReader reader = TReader::OpenMemory(Bytes(image));
          reader.Read(0);
        } catch (const ELibraryError& error) {
          std::_Exit(error.Code() == ARKWELL_ERROR_FORMAT &&
                             std::string(error.what()) == "wrong length for claims"
                         ? 0
                         : 3);
        }
        std::_Exit(4);
      },
      ::testing::ExitedWithCode(0), "");
#endif
}

TEST(CppApiFaults, ErrorsCarryTheSystemsCodeAndNamesAreChecked) {
  std::string message;
  try {
    // Each write to /dev/full fails with ENOSPC, so Create itself has to throw when it writes its
    // header.
    TWriter::Create("/dev/full", 2);
    ADD_FAILURE() << "a header went to /dev/full";
  } catch (const ELibraryError& error) {
    EXPECT_EQ(error.Code(), ARKWELL_ERROR_IO);
    EXPECT_EQ(error.SystemCode(), ENOSPC);
  }
  CheckName("sub\\fine.txt");
  EXPECT_EQ(CodeOf([] { CheckName("con.txt"); }, message), ARKWELL_ERROR_ARGUMENT);
  EXPECT_NE(message.find("means something else on Windows"), std::string::npos) << message;
  // Cut at the NUL this would be "a", a name that is accepted, so the check has to look at the
  // length of the view.
  EXPECT_EQ(CodeOf([] { CheckName(std::string_view("a\0b", 3)); }, message),
            ARKWELL_ERROR_ARGUMENT);
  EXPECT_EQ(message, "a member name holds a byte 0");
}

TEST_F(CppApiTest, ExtractsOneMemberOrAllAndThrowsWhatIsInTheWay) {
  TScratchDir scratch;
  TReader reader = TReader::OpenMemory(Bytes(Image));
  reader.Extract(0, scratch.Path().string());
  EXPECT_EQ(ReadFile(scratch / "a.txt"), "abc");
  std::string message;
  EXPECT_EQ(CodeOf([&] { reader.Extract(0, scratch.Path().string()); }, message),
            ARKWELL_ERROR_EXISTS);
  EXPECT_EQ(message, "a.txt exists already; not overwritten");
  std::vector<std::pair<std::string, int>> told;
  // With flags 0 the a.txt that is there already does not end the run: sub\big is still extracted,
  // both results are told in directory order, and the error is thrown after that.
  EXPECT_EQ(CodeOf(
                [&] {
                  reader.ExtractAll(scratch.Path().string(), 0, 2,
                                    [&](std::string_view name, int result) {
                                      told.emplace_back(std::string(name), result);
                                    });
                },
                message),
            ARKWELL_ERROR_EXISTS);
  EXPECT_EQ(told, (std::vector<std::pair<std::string, int>>{{"a.txt", ARKWELL_ERROR_EXISTS},
                                                            {"sub\\big", ARKWELL_OK}}));
  EXPECT_EQ(ReadFile(scratch / "sub" / "big"), kBig);
  // Both files exist now, so with the skip flag there is nothing to do; a throw here would fail
  // the test.
  reader.ExtractAll(scratch.Path().string(), ARKWELL_EXTRACT_SKIP);
}

TEST(CppWriterTest, WritesWhatItIsGivenAndStaysUsableAfterARefusal) {
  TScratchDir scratch;
  WriteFile(scratch / "on-disk.txt", "from a file");
  const std::string path = (scratch / "out.apk").string();
  TWriter writer = TWriter::Create(path, 2, ARKWELL_COMPRESS | ARKWELL_SCRAMBLE);
  writer.Add("a.txt", "abc");
  const std::vector<std::byte> zeros(1000, std::byte{0});
  writer.Add("sub\\zeros", zeros);
  writer.AddFile("file.txt", (scratch / "on-disk.txt").string());
  std::string message;
  EXPECT_EQ(CodeOf([&] { writer.Add("a.txt", "again"); }, message), ARKWELL_ERROR_ARGUMENT);
  EXPECT_EQ(message, "member name \"a.txt\" is added twice");
  // Cut at the NUL, the name would be "a.txt" once more.
  EXPECT_EQ(CodeOf([&] { writer.Add(std::string_view("b.txt\0", 6), "b"); }, message),
            ARKWELL_ERROR_ARGUMENT);
  EXPECT_EQ(message, "a member name holds a byte 0");
  writer.Finish();
  // Finish gives the handle up, so the second Finish passes a null writer and is refused.
  EXPECT_EQ(writer.Handle(), nullptr);
  EXPECT_EQ(CodeOf([&] { writer.Finish(); }, message), ARKWELL_ERROR_ARGUMENT);

  TReader reader = TReader::Open(path);
  ASSERT_EQ(reader.Count(), 3u);
  EXPECT_EQ(Text(reader.Read(0)), "abc");
  EXPECT_EQ(reader.Read(1), zeros);
  EXPECT_TRUE(reader.Entry(1).Compressed());
  EXPECT_TRUE(reader.Entry(1).Scrambled());
  // Find gives an optional; the dereference relies on the AddFile above having stored the name.
  EXPECT_EQ(Text(reader.Read(*reader.Find("file.txt"))), "from a file");
}

TEST(CppWriterTest, AddsStreamsAndPassesOnWhatTheSourceThrows) {
  TScratchDir scratch;
  const std::string path = (scratch / "out.apk").string();
  TWriter writer = TWriter::Create(path, 3, ARKWELL_SCRAMBLE);
  // Past 256 KiB, so spooled, in pieces of at most 1000 bytes.
  const std::string big(300 * 1024, 'q');
  std::size_t at = 0;
  const auto fromBig = [&](std::span<std::byte> out) {
    // Gives no more than 1000 bytes even when more is asked for, so the library has to ask again:
    // 307200 bytes take 307 full pieces and one of 200. At the end n is 0, which tells the library
    // that the source is over.
    const std::size_t n = std::min({out.size(), big.size() - at, std::size_t{1000}});
    std::memcpy(out.data(), big.data() + at, n);
    at += n;
    return n;
  };
  writer.AddStream("big", static_cast<std::uint32_t>(big.size()), fromBig);
  EXPECT_THROW(writer.AddStream("thrown", 10,
                                [](std::span<std::byte>) -> std::size_t {
                                  throw std::domain_error("the source's own failure");
                                }),
               std::domain_error);
  std::string message;
  // Five bytes are left of big while 10 are promised, hence "after 5 of 10" in the message.
  at = big.size() - 5;
  EXPECT_EQ(CodeOf([&] { writer.AddStream("short", 10, fromBig); }, message), ARKWELL_ERROR_SOURCE);
  EXPECT_EQ(message, "the source of member \"short\" ended after 5 of 10 bytes");
  writer.Add("after", "still usable");
  writer.Finish();

  TReader reader = TReader::Open(path);
  // Neither "thrown" nor "short" may leave a record behind, though both had been begun.
  ASSERT_EQ(reader.Count(), 2u);
  EXPECT_EQ(Text(reader.Read(0)), big);
  EXPECT_EQ(Text(reader.Read(1)), "still usable");
}

TEST(CppWriterTest, AddsATreeOnEveryCoreAndPassesOnWhatTheNoticeThrows) {
  TScratchDir scratch;
  fs::create_directories(scratch / "tree" / "sub");
  WriteFile(scratch / "tree" / "a.txt", "abc");
  WriteFile(scratch / "tree" / "sub" / "b.txt", "bee");
  const std::string path = (scratch / "out.apk").string();
  {
    TWriter writer = TWriter::Create(path, 3, ARKWELL_COMPRESS);
    writer.SetThreads(0);
    std::vector<std::string> told;
    writer.AddTree((scratch / "tree").string(), [&](std::string_view name, int result) {
      EXPECT_EQ(result, ARKWELL_OK) << name;
      told.emplace_back(name);
    });
    writer.Finish();
    TReader reader = TReader::Open(path);
    ASSERT_EQ(reader.Count(), 2u);
    ASSERT_EQ(told.size(), 2u);
    // The names are compared with the notices and not with fixed strings, because the order in
    // which the tree is walked is not laid down here. What is checked is that both orders agree,
    // also with a thread per core.
    EXPECT_EQ(reader.Entry(0).Name, told[0]);
    EXPECT_EQ(reader.Entry(1).Name, told[1]);
  }
  TWriter writer = TWriter::Create(path, 3);
  int notices = 0;
  EXPECT_THROW(writer.AddTree((scratch / "tree").string(),
                              [&](std::string_view, int) {
                                ++notices;
                                throw std::domain_error("the notice's own failure");
                              }),
               std::domain_error);
  // The tree has two files, so one notice means that the walk ended with the exception.
  EXPECT_EQ(notices, 1);
  std::string message;
  // The walk that threw counts as a first add, so the thread count can no longer be changed.
  EXPECT_EQ(CodeOf([&] { writer.SetThreads(2); }, message), ARKWELL_ERROR_ARGUMENT);
  EXPECT_EQ(message, "the threads are set before the first add");
}

TEST(CppWriterTest, AWriterDestroyedUnfinishedLeavesThePlaceholder) {
  TScratchDir scratch;
  const std::string path = (scratch / "out.apk").string();
  {
    TWriter writer = TWriter::Create(path, 3);
    // The scope ends without Finish, so the destructor abandons the archive. The file stays on
    // disk, and a reader has to refuse it.
    writer.Add("a.txt", "abc");
  }
  std::string message;
  EXPECT_EQ(CodeOf([&] { TReader::Open(path); }, message), ARKWELL_ERROR_FORMAT);
  EXPECT_EQ(message,
            "the archive is unfinished: its writer stopped before the directory (DirOffset is 0)");
}

}  // namespace
}  // namespace arkwell::test
