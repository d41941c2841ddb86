#include "cdrom/mdlCrc32.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace corvane {

namespace mdlCrc32 {

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;  // reflected

// Eight tables: table k advances a byte through k further zero bytes, so eight bytes take
// eight lookups and no dependency between them.
using Tables = std::array<std::array<uint32_t, 256>, 8>;

constexpr Tables MakeTables() {
  Tables t{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? kPolynomial ^ (c >> 1) : c >> 1;
    t[0][n] = c;
  }
  for (size_t k = 1; k < 8; ++k)
    for (size_t n = 0; n < 256; ++n) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
  return t;
}

constexpr Tables kTables = MakeTables();

// The register itself, neither inverted on the way in nor on the way out.
uint32_t RegisterByTable(uint32_t reg, const uint8_t* p, size_t n) {
  for (; n >= 8; n -= 8, p += 8) {
    uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + 4, 4);
    lo ^= reg;
    reg = kTables[7][lo & 0xFF] ^ kTables[6][(lo >> 8) & 0xFF] ^ kTables[5][(lo >> 16) & 0xFF] ^
          kTables[4][lo >> 24] ^ kTables[3][hi & 0xFF] ^ kTables[2][(hi >> 8) & 0xFF] ^
          kTables[1][(hi >> 16) & 0xFF] ^ kTables[0][hi >> 24];
  }
  for (; n > 0; --n, ++p) reg = kTables[0][(reg ^ *p) & 0xFF] ^ (reg >> 8);
  return reg;
}

#if defined(__x86_64__)

// Folding by carry-less multiplication (Gopal et al., "Fast CRC Computation for Generic
// Polynomials Using PCLMULQDQ Instruction", Intel 2009), four lanes of 128 bits at a time,
// then Barrett reduction. The constants are x^k mod P for the fold distances, bit-reflected
// (Shift below computes them). `n` is at least 64 and a multiple of 16.
#define CORVANE_FOLDING __attribute__((target("pclmul,sse4.1")))

CORVANE_FOLDING inline __m128i Load(const uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// x carried forward over the distance k stands for, then the next data added.
CORVANE_FOLDING inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
  __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
  __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(hi, lo), next);
}

// Fold distances: x^(d + 32) and x^(d - 32) mod P for a distance of d bits, as the low and
// the high half of a lane.
constexpr int64_t kFold128Low = 0x01751997d0, kFold128High = 0x00ccaa009e;
constexpr int64_t kFold512Low = 0x0154442bd4, kFold512High = 0x01c6e41596;
constexpr int64_t kFold2048Low = 0x011542778a, kFold2048High = 0x01322d1430;

// The state folded over the rest (whole 16-byte pieces), then 128 bits to 64, to 32 (with
// x^64 mod P), and Barrett reduction to the register.
CORVANE_FOLDING uint32_t FinishFolding(__m128i x1, const uint8_t* p, size_t n) {
  const __m128i k3k4 = _mm_set_epi64x(kFold128High, kFold128Low);
  const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124);
  const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
  const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
  for (; n >= 16; n -= 16, p += 16) x1 = Fold(x1, k3k4, Load(p));
  __m128i x2 = _mm_clmulepi64_si128(x1, k3k4, 0x10);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
  x2 = _mm_srli_si128(x1, 4);
  x1 = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), k5, 0x00);
  x1 = _mm_xor_si128(x1, x2);
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), poly, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), poly, 0x00);
  x1 = _mm_xor_si128(x1, t);
  return uint32_t(_mm_extract_epi32(x1, 1));
}

CORVANE_FOLDING uint32_t RegisterByFolding(uint32_t reg, const uint8_t* p, size_t n) {
  const __m128i k1k2 = _mm_set_epi64x(kFold512High, kFold512Low);
  const __m128i k3k4 = _mm_set_epi64x(kFold128High, kFold128Low);
  __m128i x1 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(int(reg)));
  __m128i x2 = Load(p + 16), x3 = Load(p + 32), x4 = Load(p + 48);
  p += 64;
  n -= 64;
  for (; n >= 64; n -= 64, p += 64) {
    x1 = Fold(x1, k1k2, Load(p));
    x2 = Fold(x2, k1k2, Load(p + 16));
    x3 = Fold(x3, k1k2, Load(p + 32));
    x4 = Fold(x4, k1k2, Load(p + 48));
  }
  x1 = Fold(x1, k3k4, x2);
  x1 = Fold(x1, k3k4, x3);
  x1 = Fold(x1, k3k4, x4);
  return FinishFolding(x1, p, n);
}

// The same with 512-bit multiplies: four lanes of four 128-bit folds each, 256 bytes a
// round. `n` is at least 256 and a multiple of 16.
#define CORVANE_WIDE_FOLDING __attribute__((target("avx512f,avx512vl,vpclmulqdq,pclmul,sse4.1")))

CORVANE_WIDE_FOLDING inline __m512i Load512(const uint8_t* at) {
  return _mm512_loadu_si512(at);
}

CORVANE_WIDE_FOLDING inline __m512i Fold512(__m512i x, __m512i k, __m512i next) {
  // 0x96: a ^ b ^ c
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(x, k, 0x00),
                                   _mm512_clmulepi64_epi128(x, k, 0x11), next, 0x96);
}

CORVANE_WIDE_FOLDING uint32_t RegisterByWideFolding(uint32_t reg, const uint8_t* p, size_t n) {
  const __m512i k2048 = _mm512_set_epi64(kFold2048High, kFold2048Low, kFold2048High, kFold2048Low,
                                         kFold2048High, kFold2048Low, kFold2048High, kFold2048Low);
  const __m512i k512 = _mm512_set_epi64(kFold512High, kFold512Low, kFold512High, kFold512Low,
                                        kFold512High, kFold512Low, kFold512High, kFold512Low);
  const __m128i k3k4 = _mm_set_epi64x(kFold128High, kFold128Low);
  __m512i z0 = _mm512_xor_si512(Load512(p), _mm512_zextsi128_si512(_mm_cvtsi32_si128(int(reg))));
  __m512i z1 = Load512(p + 64), z2 = Load512(p + 128), z3 = Load512(p + 192);
  p += 256;
  n -= 256;
  for (; n >= 256; n -= 256, p += 256) {
    z0 = Fold512(z0, k2048, Load512(p));
    z1 = Fold512(z1, k2048, Load512(p + 64));
    z2 = Fold512(z2, k2048, Load512(p + 128));
    z3 = Fold512(z3, k2048, Load512(p + 192));
  }
  z0 = Fold512(z0, k512, z1);
  z0 = Fold512(z0, k512, z2);
  z0 = Fold512(z0, k512, z3);
  for (; n >= 64; n -= 64, p += 64) z0 = Fold512(z0, k512, Load512(p));
  // The four lanes, first to last, into one.
  alignas(64) __m128i lanes[4];
  _mm512_store_si512(lanes, z0);
  __m128i x1 = Fold(lanes[0], k3k4, lanes[1]);
  x1 = Fold(x1, k3k4, lanes[2]);
  x1 = Fold(x1, k3k4, lanes[3]);
  return FinishFolding(x1, p, n);
}

bool CanFoldWide() {
  static const bool can = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                          __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("pclmul");
  return can;
}

bool CanFold() {
  static const bool can = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return can;
}

#undef CORVANE_FOLDING
#undef CORVANE_WIDE_FOLDING

#endif

// a times b modulo the polynomial, both bit-reflected (x^0 in the top bit).
uint32_t MultiplyModP(uint32_t a, uint32_t b) {
  uint32_t product = 0;
  for (uint32_t m = 1u << 31; m != 0; m >>= 1) {
    if (a & m) product ^= b;
    b = (b & 1) ? (b >> 1) ^ kPolynomial : b >> 1;
  }
  return product;
}

}  // namespace

bool Offered(Way way) {
#if defined(__x86_64__)
  if (way == Way::Folding) return CanFold();
  if (way == Way::WideFolding) return CanFold() && CanFoldWide();
#endif
  return way == Way::Table;
}

uint32_t UpdateBy(Way way, uint32_t crc, const uint8_t* data, size_t count) {
  uint32_t reg = ~crc;
#if defined(__x86_64__)
  if (way != Way::Table && count >= 64 && Offered(way)) {
    size_t folded = count & ~size_t(15);
    reg = way == Way::WideFolding && count >= 256 ? RegisterByWideFolding(reg, data, folded)
                                                  : RegisterByFolding(reg, data, folded);
    data += folded;
    count -= folded;
  }
#endif
  return ~RegisterByTable(reg, data, count);
}

uint32_t Update(uint32_t crc, const uint8_t* data, size_t count) {
  static const Way fastest = Offered(Way::WideFolding) ? Way::WideFolding
                             : Offered(Way::Folding)   ? Way::Folding
                                                       : Way::Table;
  return UpdateBy(fastest, crc, data, count);
}

uint32_t Shift(size_t bytes) {
  // x^(8 bytes) by squaring: x^8, x^16, x^32 ... for the bits of `bytes`.
  uint32_t result = 1u << 31, power = 1u << 23;  // x^0, x^8
  for (; bytes != 0; bytes >>= 1) {
    if (bytes & 1) result = MultiplyModP(power, result);
    power = MultiplyModP(power, power);
  }
  return result;
}

uint32_t Combine(uint32_t crcA, uint32_t crcB, uint32_t shift) {
  return MultiplyModP(shift, crcA) ^ crcB;
}

}  // namespace mdlCrc32

}  // namespace corvane
