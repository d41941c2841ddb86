/*
 * Computes the adaptive filters' coefficient update and dot product in portable, SSE2 or AVX2 code
 * and picks a set at run time. Each set pairs a plain dot product with an adapt-then-dot routine,
 * which ends up in the plain one when the sign is zero. Regrouping a sum modulo 2^32 does not
 * change it, so the vector lanes can be added in another order and still match the portable result
 * bit for bit. The vector loops rely on n being a multiple of kNNLane; with another length they
 * would miss samples or run past the arrays.
 */
#include "platform/mac/ApeNNKernels.h"

#if defined(__x86_64__) && defined(__SSE2__)
#include <immintrin.h>
// SSE2 is settled at compile time by this test, so its set needs no check at run time; AVX2 does.
#define CORVANE_NN_X86 1
#endif

namespace corvane {

namespace platform::mac {

namespace {

// Products of two 16-bit values always fit 32 bits; only the sum wraps, and unsigned.
uint32_t DotPortable(const int16_t* c, const int16_t* d, int n) {
  uint32_t sum = 0;
  for (int i = 0; i < n; ++i) sum += uint32_t(int32_t(c[i]) * int32_t(d[i]));
  return sum;
}

uint32_t AdaptThenDotPortable(int16_t* c, const int16_t* a, const int16_t* d, int n, int32_t sign) {
  const uint16_t mask = sign < 0 ? 0xFFFF : 0;  // subtracting is adding the two's complement
  // For a = 5 and a negative sign, 5 ^ 0xFFFF is 0xFFFA, and taking away 0xFFFF leaves 0xFFFB,
  // which is -5 modulo 2^16. A mask of 0 leaves a as it is.
  if (sign != 0)
    for (int i = 0; i < n; ++i)
      c[i] = int16_t(uint16_t(uint16_t(c[i]) + uint16_t((uint16_t(a[i]) ^ mask) - mask)));
  return DotPortable(c, d, n);
}

#ifdef CORVANE_NN_X86

// pmaddwd adds two products into one lane; only -32768 * -32768 twice overflows, and it
// wraps to the same value modulo 2^32 that the sum of the two would have.
uint32_t DotSse2(const int16_t* c, const int16_t* d, int n) {
  __m128i acc0 = _mm_setzero_si128(), acc1 = _mm_setzero_si128();
  // Each pass takes 16 samples: eight go to acc0 and the next eight to acc1, as pc + 1 steps by a
  // whole 128-bit vector. The loads are unaligned because the filter's windows slide by single
  // samples.
  for (int i = 0; i < n; i += kNNLane) {
    const __m128i* pc = reinterpret_cast<const __m128i*>(c + i);
    const __m128i* pd = reinterpret_cast<const __m128i*>(d + i);
    acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(_mm_loadu_si128(pc), _mm_loadu_si128(pd)));
    acc1 = _mm_add_epi32(acc1, _mm_madd_epi16(_mm_loadu_si128(pc + 1), _mm_loadu_si128(pd + 1)));
  }
  __m128i acc = _mm_add_epi32(acc0, acc1);
  // Folds four lanes into one: 0x4E swaps the 64-bit halves, 0xB1 the neighbours within each half.
  // Lanes 1, 2, 3, 4 become 4, 6, 4, 6 and then 10 in every lane.
  acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, 0x4E));
  acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, 0xB1));
  return uint32_t(_mm_cvtsi128_si32(acc));
}

uint32_t AdaptThenDotSse2(int16_t* c, const int16_t* a, const int16_t* d, int n, int32_t sign) {
  if (sign == 0) return DotSse2(c, d, n);
  // (a ^ m) - m is a for m = 0 and -a for m = -1.
  const __m128i m = _mm_set1_epi16(sign < 0 ? -1 : 0);
  __m128i acc0 = _mm_setzero_si128(), acc1 = _mm_setzero_si128();
  for (int i = 0; i < n; i += kNNLane) {
    __m128i* pc = reinterpret_cast<__m128i*>(c + i);
    const __m128i* pa = reinterpret_cast<const __m128i*>(a + i);
    const __m128i* pd = reinterpret_cast<const __m128i*>(d + i);
    __m128i c0 =
        _mm_add_epi16(_mm_loadu_si128(pc), _mm_sub_epi16(_mm_xor_si128(_mm_loadu_si128(pa), m), m));
    __m128i c1 = _mm_add_epi16(_mm_loadu_si128(pc + 1),
                               _mm_sub_epi16(_mm_xor_si128(_mm_loadu_si128(pa + 1), m), m));
    // The new coefficients are stored for the next call and multiplied straight from the registers
    // below, so the dot product sees the update without a second pass.
    _mm_storeu_si128(pc, c0);
    _mm_storeu_si128(pc + 1, c1);
    acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(c0, _mm_loadu_si128(pd)));
    acc1 = _mm_add_epi32(acc1, _mm_madd_epi16(c1, _mm_loadu_si128(pd + 1)));
  }
  __m128i acc = _mm_add_epi32(acc0, acc1);
  acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, 0x4E));
  acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, 0xB1));
  return uint32_t(_mm_cvtsi128_si32(acc));
}

// Folds the upper 128 bits onto the lower, then reduces four lanes as DotSse2 does. The target
// attribute allows AVX2 in this function whatever the rest of the file is built for, so it and its
// callers may run only after the processor check in AvailableNNKernels.
__attribute__((target("avx2"))) uint32_t Sum8(__m256i acc) {
  __m128i half = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
  half = _mm_add_epi32(half, _mm_shuffle_epi32(half, 0x4E));
  half = _mm_add_epi32(half, _mm_shuffle_epi32(half, 0xB1));
  return uint32_t(_mm_cvtsi128_si32(half));
}

__attribute__((target("avx2"))) uint32_t DotAvx2(const int16_t* c, const int16_t* d, int n) {
  __m256i acc0 = _mm256_setzero_si256(), acc1 = _mm256_setzero_si256();
  int i = 0;
  // Two 256-bit vectors cover 32 samples, twice kNNLane. A length of 48 takes one pass here and
  // leaves 16 samples, exactly one vector, for the step after the loop.
  for (; i + 2 * kNNLane <= n; i += 2 * kNNLane) {
    const __m256i* pc = reinterpret_cast<const __m256i*>(c + i);
    const __m256i* pd = reinterpret_cast<const __m256i*>(d + i);
    acc0 =
        _mm256_add_epi32(acc0, _mm256_madd_epi16(_mm256_loadu_si256(pc), _mm256_loadu_si256(pd)));
    acc1 = _mm256_add_epi32(
        acc1, _mm256_madd_epi16(_mm256_loadu_si256(pc + 1), _mm256_loadu_si256(pd + 1)));
  }
  if (i < n)
    acc0 = _mm256_add_epi32(
        acc0, _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + i)),
                                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i))));
  return Sum8(_mm256_add_epi32(acc0, acc1));
}

__attribute__((target("avx2"))) uint32_t AdaptThenDotAvx2(int16_t* c, const int16_t* a,
                                                          const int16_t* d, int n, int32_t sign) {
  if (sign == 0) return DotAvx2(c, d, n);
  // vpsignw negates a where the sign is negative, wrapping -32768 as the decoder does.
  const __m256i s = _mm256_set1_epi16(int16_t(sign));
  __m256i acc0 = _mm256_setzero_si256(), acc1 = _mm256_setzero_si256();
  int i = 0;
  for (; i + 2 * kNNLane <= n; i += 2 * kNNLane) {
    __m256i* pc = reinterpret_cast<__m256i*>(c + i);
    const __m256i* pa = reinterpret_cast<const __m256i*>(a + i);
    const __m256i* pd = reinterpret_cast<const __m256i*>(d + i);
    __m256i c0 =
        _mm256_add_epi16(_mm256_loadu_si256(pc), _mm256_sign_epi16(_mm256_loadu_si256(pa), s));
    __m256i c1 = _mm256_add_epi16(_mm256_loadu_si256(pc + 1),
                                  _mm256_sign_epi16(_mm256_loadu_si256(pa + 1), s));
    _mm256_storeu_si256(pc, c0);
    _mm256_storeu_si256(pc + 1, c1);
    acc0 = _mm256_add_epi32(acc0, _mm256_madd_epi16(c0, _mm256_loadu_si256(pd)));
    acc1 = _mm256_add_epi32(acc1, _mm256_madd_epi16(c1, _mm256_loadu_si256(pd + 1)));
  }
  // The left-over 16 coefficients need the store as well as the sum; without it they would never
  // adapt when the order is an odd multiple of 16.
  if (i < n) {
    __m256i* pc = reinterpret_cast<__m256i*>(c + i);
    __m256i c0 = _mm256_add_epi16(
        _mm256_loadu_si256(pc),
        _mm256_sign_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i)), s));
    _mm256_storeu_si256(pc, c0);
    acc0 = _mm256_add_epi32(
        acc0, _mm256_madd_epi16(c0, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i))));
  }
  return Sum8(_mm256_add_epi32(acc0, acc1));
}

#endif

constexpr NNKernels kPortable{"portable", DotPortable, AdaptThenDotPortable};
#ifdef CORVANE_NN_X86
constexpr NNKernels kSse2{"sse2", DotSse2, AdaptThenDotSse2};
constexpr NNKernels kAvx2{"avx2", DotAvx2, AdaptThenDotAvx2};
// Built from constants, these arrays are ready before any static constructor runs. Their order
// matters, since FastestNNKernels takes the last entry.
const NNKernels kWithAvx2[] = {kPortable, kSse2, kAvx2};
const NNKernels kWithoutAvx2[] = {kPortable, kSse2};
#else
const NNKernels kOnlyPortable[] = {kPortable};
#endif

}  // namespace

std::span<const NNKernels> AvailableNNKernels() {
#ifdef CORVANE_NN_X86
  // Initialised here too: a caller during static initialisation may come before the
  // compiler's runtime has looked at the processor.
  static const bool avx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
  if (avx2) return kWithAvx2;
  return kWithoutAvx2;
#else
  return kOnlyPortable;
#endif
}

const NNKernels& FastestNNKernels() {
  // The reference binds to an element of a static array, so it outlives the temporary span, and
  // the choice is made once.
  static const NNKernels& fastest = AvailableNNKernels().back();
  return fastest;
}

}  // namespace platform::mac

}  // namespace corvane
