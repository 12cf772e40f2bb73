// Block-parallel deflate and the member digest built on it.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <string>

#include "archiver/DeflateOnWorkers.h"
#include "archiver/Member.h"
#include "archiver/MemberDigest.h"
#include "format/StoredMember.h"
#include "transforms/BlockCompress.h"
#include "transforms/Compress.h"

namespace arkwell {
namespace {

// Test sizes are written in terms of this constant, so they stay on, just below or just above a
// block boundary if the block size changes.
constexpr std::size_t kBlock = kDeflateBlockSize;

// Text-like bytes that deflate shortens well, different in every block.
TBuffer WordBytes(std::size_t n, unsigned seed) {
  static const char* const kWords[] = {"archive ", "member ", "block ",  "stream ", "window ",
                                       "deflate ", "worker ", "budget ", "commit ", "order\n"};
  std::mt19937 random(seed);
  TBuffer bytes;
  // The loop stops after the word that reaches n. The longest word has 8 characters, so it
  // overshoots by at most 7 bytes and the 16 spare ones rule out a reallocation.
  bytes.reserve(n + 16);
  while (bytes.size() < n) {
    const char* word = kWords[random() % 10];
    bytes.insert(bytes.end(), word, word + std::char_traits<char>::length(word));
  }
  bytes.resize(n);
  return bytes;
}

TBuffer NoiseBytes(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  TBuffer bytes(n);
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

// The single-threaded reference that the worker results are compared with. DeflateBlock gets the
// whole input and an index, not a slice, because a later block also needs the bytes before it. The
// helper returns a value, so it can use EXPECT but not ASSERT, which needs a void function.
TBuffer JoinedStream(const TBuffer& input) {
  std::vector<TDeflatedBlock> blocks;
  for (std::size_t i = 0; i < DeflateBlockCount(input.size()); ++i) {
    blocks.push_back(DeflateBlock(input, i));
  }
  const std::size_t length = JoinedStreamLength(blocks);
  TBuffer stream;
  JoinDeflatedBlocks(blocks, stream);
  EXPECT_EQ(stream.size(), length);
  return stream;
}

// Inflates with zlib itself, which checks the Adler-32 trailer.
TBuffer Inflate(const TBuffer& stream, std::size_t expected) {
  // The spare byte exposes a stream that is too long: one extra byte makes the result differ from
  // the input, and more make uncompress fail. It also gives zlib a real buffer when expected is 0.
  TBuffer output(expected + 1);
  uLongf length = output.size();
  int status = uncompress(output.data(), &length, stream.data(), stream.size());
  EXPECT_EQ(status, Z_OK);
  output.resize(length);
  return output;
}

std::uint32_t TrailerOf(const TBuffer& stream) {
  std::uint32_t value = 0;
  // The trailer is big-endian, so 00 00 00 01, the Adler-32 of no bytes, reads as 1. The stream
  // must hold at least 4 bytes, or the start index wraps around.
  for (std::size_t i = stream.size() - 4; i < stream.size(); ++i) value = value << 8 | stream[i];
  return value;
}

class PipelineBlocksAtSize : public ::testing::TestWithParam<std::size_t> {};

TEST_P(PipelineBlocksAtSize, JoinedStreamInflatesToTheInputWithItsAdler32) {
  const std::size_t n = GetParam();
  const TBuffer input = WordBytes(n, static_cast<unsigned>(n));
  const TBuffer stream = JoinedStream(input);

  // Two header bytes and four trailer bytes are the least a zlib stream can have. This must be an
  // ASSERT, since the lines below index into the stream.
  ASSERT_GE(stream.size(), 6u);
  EXPECT_EQ(stream[0], 0x78);  // RFC 1950: deflate, 32 KiB window
  EXPECT_EQ(stream[1], 0xDA);  // level class 3 (maximum), no preset dictionary
  EXPECT_EQ(TrailerOf(stream), adler32_z(1, input.data(), input.size()));
  EXPECT_EQ(Inflate(stream, n), input);

  // The archiver's own inflater agrees and sees exactly one stream end.
  TInflater inflater(n);
  std::size_t produced = 0;
  EXPECT_TRUE(inflater.Feed(
      stream, [&](std::span<const std::uint8_t> piece) { produced += piece.size(); }));
  EXPECT_TRUE(inflater.Ended());
  EXPECT_EQ(produced, n);
}

// kBlock + 1 leaves a last block of a single byte, 2 * kBlock ends exactly on a boundary, and 0
// must still give a complete stream.
INSTANTIATE_TEST_SUITE_P(AroundTheBlockSize, PipelineBlocksAtSize,
                         ::testing::Values(0, 1, kBlock - 1, kBlock, kBlock + 1, 2 * kBlock,
                                           3 * kBlock + 17));

TEST(PipelineBlocks, OneBlockGivesTheBytesOfCompressBuffer) {
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{1000}, kBlock}) {
    TBuffer whole = WordBytes(n, 7);
    const TBuffer stream = JoinedStream(whole);
    // CompressBuffer works in place, so the joined stream has to be made first. Passing true keeps
    // the result even when it is longer than the input, as it is for 0 bytes.
    CompressBuffer(whole, true);
    EXPECT_EQ(stream, whole) << n << " bytes";
  }
}

TEST(PipelineBlocks, LaterBlocksMatchIntoThePrevious32KiB) {
  // 20 KiB of noise repeated: after the first copy everything is a match,
  // but only if each block is primed with the bytes before it. Without the
  // dictionary every block would start with 20 KiB of literals.
  const TBuffer pattern = NoiseBytes(20 * 1024, 3);
  // The copies repeat at a distance of 20 KiB, inside deflate's 32 KiB window, so a match can
  // reach back over a block boundary.
  TBuffer input;
  while (input.size() < 4 * kBlock) input.insert(input.end(), pattern.begin(), pattern.end());
  const TBuffer stream = JoinedStream(input);
  // The limit is 28 KiB: one copy as literals plus 8 KiB for the matches. At least four unprimed
  // blocks would need about 80 KiB.
  EXPECT_LT(stream.size(), pattern.size() + 8 * 1024);
  EXPECT_EQ(Inflate(stream, input.size()), input);
}

TEST(PipelineBlocks, JoinOverwritesTheInputInPlace) {
  TBuffer input = WordBytes(3 * kBlock + 5, 11);
  const TBuffer original = input;
  std::vector<TDeflatedBlock> blocks;
  for (std::size_t i = 0; i < DeflateBlockCount(input.size()); ++i) {
    blocks.push_back(DeflateBlock(input, i));
  }
  // Overwriting the input is possible only now that every block has been deflated, because
  // DeflateBlock reads from it.
  JoinDeflatedBlocks(blocks, input);
  EXPECT_EQ(input, JoinedStream(original));
  EXPECT_EQ(Inflate(input, original.size()), original);
}

// ---- The directory's compression on workers ----

// Replaces buffer by its zlib stream, deflated on up to workers threads.
void CompressForcedOnWorkers(TBuffer& buffer, unsigned workers) {
  TDeflateOnWorkers deflater(workers);
  deflater.Append(buffer);
  buffer = deflater.Finish();
}

TEST(PipelineDirectory, AnyWorkerCountGivesTheSameStream) {
  const TBuffer input = WordBytes(3 * kBlock + 100, 21);
  TBuffer one = input;
  CompressForcedOnWorkers(one, 1);
  EXPECT_EQ(one, JoinedStream(input));
  // The input makes four blocks, so these counts give fewer workers than blocks, as many, and
  // more.
  for (unsigned workers : {2u, 4u, 9u}) {
    TBuffer several = input;
    CompressForcedOnWorkers(several, workers);
    EXPECT_EQ(several, one) << workers << " workers";
  }
  EXPECT_EQ(Inflate(one, input.size()), input);
}

TEST(PipelineDirectory, ForcedEvenWhenLongerAndLikeCompressBufferInOneBlock) {
  for (std::size_t n : {std::size_t{0}, std::size_t{100}}) {
    TBuffer noise = NoiseBytes(n, 2);
    TBuffer whole = noise;
    CompressForcedOnWorkers(noise, 4);
    CompressBuffer(whole, true);
    EXPECT_EQ(noise, whole) << n << " bytes";
    EXPECT_GT(noise.size(), n);
  }
}

// ---- TMemberDigest ----

TMember MemberOf(TBuffer data) {
  TMember member;
  member.StoredName = "m";
  // The size must be taken before the move below, which leaves data without its bytes.
  member.OriginalSize = static_cast<std::uint32_t>(data.size());
  member.Data = std::move(data);
  return member;
}

struct TDigestCase {
  // Also becomes the suffix of the test's name, so it must be unique and made of letters and
  // digits.
  std::string Name;
  std::size_t Size;
  bool Noise;
  bool Compress;
};

// GoogleTest finds this overload through the namespace of TDigestCase and prints the name instead
// of the raw bytes of the struct.
void PrintTo(const TDigestCase& c, std::ostream* out) {
  *out << c.Name;
}

class PipelineDigest : public ::testing::TestWithParam<TDigestCase> {};

TEST_P(PipelineDigest, PartsInAnyOrderGiveTheSerialResult) {
  const TDigestCase& c = GetParam();
  const TBuffer data = c.Noise ? NoiseBytes(c.Size, 5) : WordBytes(c.Size, 5);

  TMember serial = MemberOf(data);
  DigestMember(serial, c.Compress);

  TMember reversed = MemberOf(data);
  TMemberDigest digest(reversed, c.Compress);
  // The test compares before it decrements, so three parts run as 2, 1, 0 and the unsigned index
  // never wraps inside the body. Finish comes only after every part has run.
  for (std::size_t part = digest.Parts(); part-- > 0;) digest.RunPart(part);
  digest.Finish();

  EXPECT_FALSE(serial.Failure);
  EXPECT_FALSE(reversed.Failure);
  // The checksum covers the original bytes even when Data now holds the compressed ones, hence the
  // comparison with the untouched copy.
  EXPECT_EQ(reversed.Crc, crc32_z(0, data.data(), data.size()));  // zlib's CRC-32
  EXPECT_EQ(reversed.Crc, serial.Crc);
  EXPECT_EQ(reversed.Compressed, serial.Compressed);
  EXPECT_EQ(reversed.Data, serial.Data);
  // What a library would store for the same bytes.
  const TStoredMember stored = StoreMember(data, c.Compress);
  EXPECT_EQ(stored.Crc, serial.Crc);
  EXPECT_EQ(stored.Compressed, serial.Compressed);
  EXPECT_EQ(stored.Bytes, serial.Data);
  // Keep-if-shorter, in blocks as whole.
  EXPECT_EQ(reversed.Compressed, c.Compress && !c.Noise && c.Size > 0);
  if (reversed.Compressed) {
    EXPECT_LT(reversed.Data.size(), data.size());
    EXPECT_EQ(Inflate(reversed.Data, data.size()), data);
  } else {
    EXPECT_EQ(reversed.Data, data);
  }
}

// Two blocks and one byte make three blocks. The noise case goes through them all and must still
// end up stored, because its stream is not shorter.
INSTANTIATE_TEST_SUITE_P(Members, PipelineDigest,
                         ::testing::Values(TDigestCase{"Empty", 0, false, true},
                                           TDigestCase{"TextOneBlock", kBlock, false, true},
                                           TDigestCase{"TextInBlocks", 2 * kBlock + 1, false, true},
                                           TDigestCase{"NoiseInBlocks", 2 * kBlock + 1, true, true},
                                           TDigestCase{"TextStored", 2 * kBlock + 1, false, false}),
                         [](const auto& info) { return info.param.Name; });

TEST(PipelineDigest, OnlyCompressedMembersLongerThanOneBlockAreSplit) {
  TMember one = MemberOf(WordBytes(kBlock, 1));
  TMember more = MemberOf(WordBytes(kBlock + 1, 1));
  // These digests are built only to count their parts. None is run or finished, so more can serve
  // for two of them.
  EXPECT_EQ(TMemberDigest(one, true).Parts(), 1u);
  EXPECT_EQ(TMemberDigest(more, true).Parts(), 3u);  // the CRC-32 and two blocks
  EXPECT_EQ(TMemberDigest(more, false).Parts(), 1u);
}

}  // namespace
}  // namespace arkwell
