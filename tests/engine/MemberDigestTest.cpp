// A member's digest in parts: the serial result whatever order the parts run
// in, and what the format's StoreMember makes of the same bytes.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "engine/Member.h"
#include "engine/MemberDigest.h"
#include "format/StoredMember.h"
#include "support/TestData.h"
#include "transforms/BlockCompress.h"

namespace arkwell {
namespace {

using test::NoiseBytes;
using test::TextBytes;

// Sizes below are given in terms of the block size, so that they stay on or just past a block's
// end if it changes.
constexpr std::size_t kBlock = kDeflateBlockSize;

// Takes its bytes by value, so the caller's buffer stays whole for the comparisons that follow.
TMember MemberOf(TBuffer data) {
  TMember member;
  member.StoredName = "m";
  // Read before the move below, which leaves data without its bytes.
  member.OriginalSize = static_cast<std::uint32_t>(data.size());
  member.Data = std::move(data);
  return member;
}

// Name becomes part of the test's name, so it must be unique and hold only letters and digits.
struct TDigestCase {
  std::string Name;
  std::size_t Size;
  bool Noise;
  bool Compress;
};

// GoogleTest finds this by argument lookup; without it a failing case would be shown as the
// struct's raw bytes.
void PrintTo(const TDigestCase& c, std::ostream* out) {
  *out << c.Name;
}

class MemberDigest : public ::testing::TestWithParam<TDigestCase> {};

TEST_P(MemberDigest, PartsInAnyOrderGiveTheSerialResult) {
  const TDigestCase& c = GetParam();
  const TBuffer data = c.Noise ? NoiseBytes(c.Size, 5) : TextBytes(c.Size, 5);

  TMember serial = MemberOf(data);
  DigestMember(serial, c.Compress);

  TMember reversed = MemberOf(data);
  TMemberDigest digest(reversed, c.Compress);
  // Counts down without wrapping below zero: with 3 parts it runs 2, 1, 0. Finish comes only after
  // all of them.
  for (std::size_t part = digest.Parts(); part-- > 0;) digest.RunPart(part);
  digest.Finish();

  EXPECT_FALSE(serial.Failure);
  EXPECT_FALSE(reversed.Failure);
  // A reference from outside the engine: comparing the two digests alone would miss an error they
  // share.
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
    EXPECT_EQ(test::ZlibInflate(reversed.Data, data.size()), data);
  } else {
    // Empty, noise and uncompressed cases end here, with their bytes unchanged.
    EXPECT_EQ(reversed.Data, data);
  }
}

// 2 * kBlock + 1 leaves a last block of a single byte. Empty asks for compression yet stays as it
// is, since a zlib stream of nothing is longer than nothing.
INSTANTIATE_TEST_SUITE_P(Members, MemberDigest,
                         ::testing::Values(TDigestCase{"Empty", 0, false, true},
                                           TDigestCase{"TextOneBlock", kBlock, false, true},
                                           TDigestCase{"TextInBlocks", 2 * kBlock + 1, false, true},
                                           TDigestCase{"NoiseInBlocks", 2 * kBlock + 1, true, true},
                                           TDigestCase{"TextStored", 2 * kBlock + 1, false, false}),
                         [](const auto& test) { return test.param.Name; });

// Checks both sides of the limit: kBlock bytes stay in one part, one byte more is split. Only the
// count is asked for; no part is run.
TEST(MemberDigest, OnlyCompressedMembersLongerThanOneBlockAreSplit) {
  TMember one = MemberOf(TextBytes(kBlock, 1));
  TMember more = MemberOf(TextBytes(kBlock + 1, 1));
  EXPECT_EQ(TMemberDigest(one, true).Parts(), 1u);
  EXPECT_EQ(TMemberDigest(more, true).Parts(), 3u);  // the CRC-32 and two blocks
  EXPECT_EQ(TMemberDigest(more, false).Parts(), 1u);
}

}  // namespace
}  // namespace arkwell
