#include "transforms/CrcFolding.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ARKWELL_CAN_FOLD 1
#endif

namespace arkwell {

#ifdef ARKWELL_CAN_FOLD

namespace {

// The folding constants, derived from the polynomial rather than written
// out: x^n mod P(x) bit-reflected and shifted left once, as the reflected
// carry-less products expect, and the Barrett quotient x^64 / P(x).
constexpr std::uint64_t kPolynomial = 0x104C11DB7;  // P(x) with its x^32 term

constexpr std::uint64_t Reflect(std::uint64_t value, int bits) {
  std::uint64_t reflected = 0;
  for (int bit = 0; bit < bits; ++bit) {
    if ((value >> bit) & 1) reflected |= std::uint64_t{1} << (bits - 1 - bit);
  }
  return reflected;
}

constexpr std::uint64_t FoldConstant(unsigned exponent) {
  std::uint64_t remainder = 1;
  for (unsigned i = 0; i < exponent; ++i) {
    remainder <<= 1;
    if (remainder >> 32) remainder ^= kPolynomial;
  }
  return Reflect(remainder, 32) << 1;
}

constexpr std::uint64_t BarrettQuotient() {
  // Long division of x^64 by P(x), a 33-bit window over the dividend.
  std::uint64_t window = std::uint64_t{1} << 32;
  std::uint64_t quotient = 0;
  for (int bit = 32; bit >= 0; --bit) {
    if ((window >> 32) & 1) {
      quotient |= std::uint64_t{1} << bit;
      window ^= kPolynomial;
    }
    window <<= 1;
  }
  return Reflect(quotient, 33);
}

// Lane moved on by 512 bits (four lanes), by 128 bits, and 64 to 32.
constexpr std::uint64_t kBy512Low = FoldConstant(4 * 128 + 32);
constexpr std::uint64_t kBy512High = FoldConstant(4 * 128 - 32);
constexpr std::uint64_t kBy128Low = FoldConstant(128 + 32);
constexpr std::uint64_t kBy128High = FoldConstant(128 - 32);
constexpr std::uint64_t kBy64 = FoldConstant(64);
constexpr std::uint64_t kReflectedPolynomial = Reflect(kPolynomial, 33);
constexpr std::uint64_t kReflectedQuotient = BarrettQuotient();

#define ARKWELL_FOLD_TARGET __attribute__((target("pclmul,sse4.1")))

ARKWELL_FOLD_TARGET inline __m128i Load(const std::uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// lane * x^(the constants' exponent) + next: one lane moved over the bytes
// the constants stand for.
ARKWELL_FOLD_TARGET inline __m128i Fold(__m128i lane, __m128i constants, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(lane, constants, 0x00),
                                     _mm_clmulepi64_si128(lane, constants, 0x11)),
                       next);
}

}  // namespace

bool CanFoldCrc32() {
  static const bool can = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return can;
}

ARKWELL_FOLD_TARGET std::uint32_t FoldCrc32(std::uint32_t reg, std::span<const std::uint8_t> data) {
  const std::uint8_t* at = data.data();
  std::size_t left = data.size();
  __m128i lane1 = _mm_xor_si128(Load(at), _mm_cvtsi32_si128(static_cast<int>(reg)));
  __m128i lane2 = Load(at + 16);
  __m128i lane3 = Load(at + 32);
  __m128i lane4 = Load(at + 48);
  at += 64;
  left -= 64;

  // Four lanes, each moved on by 512 bits at a time.
  const __m128i by512 =
      _mm_set_epi64x(static_cast<long long>(kBy512High), static_cast<long long>(kBy512Low));
  for (; left >= 64; at += 64, left -= 64) {
    lane1 = Fold(lane1, by512, Load(at));
    lane2 = Fold(lane2, by512, Load(at + 16));
    lane3 = Fold(lane3, by512, Load(at + 32));
    lane4 = Fold(lane4, by512, Load(at + 48));
  }

  // Into one lane, then the last 16-byte units.
  const __m128i by128 =
      _mm_set_epi64x(static_cast<long long>(kBy128High), static_cast<long long>(kBy128Low));
  __m128i lane = Fold(lane1, by128, lane2);
  lane = Fold(lane, by128, lane3);
  lane = Fold(lane, by128, lane4);
  for (; left >= 16; at += 16, left -= 16) lane = Fold(lane, by128, Load(at));

  // 128 bits to 64, then to 32 by Barrett reduction.
  const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
  lane = _mm_xor_si128(_mm_srli_si128(lane, 8), _mm_clmulepi64_si128(lane, by128, 0x10));
  const __m128i by64 = _mm_set_epi64x(0, static_cast<long long>(kBy64));
  lane = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(lane, low32), by64, 0x00),
                       _mm_srli_si128(lane, 4));
  const __m128i barrett = _mm_set_epi64x(static_cast<long long>(kReflectedQuotient),
                                         static_cast<long long>(kReflectedPolynomial));
  __m128i product = _mm_clmulepi64_si128(_mm_and_si128(lane, low32), barrett, 0x10);
  product = _mm_clmulepi64_si128(_mm_and_si128(product, low32), barrett, 0x00);
  lane = _mm_xor_si128(lane, product);
  return static_cast<std::uint32_t>(_mm_extract_epi32(lane, 1));
}

#else

bool CanFoldCrc32() {
  return false;
}

std::uint32_t FoldCrc32(std::uint32_t reg, std::span<const std::uint8_t>) {
  return reg;  // never called: CanFoldCrc32 is false
}

#endif

}  // namespace arkwell
