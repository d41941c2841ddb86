#include "control/cTrackChecksums.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "cdrom/mdlCrc32.h"
#include "corvane/CdAudio.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace corvane {

namespace {

constexpr int64_t kSamplesPerFrame = kCdSamplesPerSector;
// The first track's first five frames less one sample and the last track's last five
// frames stay out of the AccurateRip sums (drives cannot all reach them).
constexpr int64_t kSkippedAtStart = 5 * kSamplesPerFrame - 1;
constexpr int64_t kSkippedAtEnd = 5 * kSamplesPerFrame;
constexpr int64_t kFrame450 = 450 * kSamplesPerFrame;

uint32_t Sample(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void ProductsOneByOne(const uint8_t* samples, size_t count, uint32_t multiplier, uint32_t& lo,
                      uint32_t& hi) {
  for (size_t i = 0; i < count; ++i) {
    uint64_t product = uint64_t(Sample(samples + 4 * i)) * (multiplier + i);
    lo += uint32_t(product);
    hi += uint32_t(product >> 32);
  }
}

#if defined(__x86_64__)

// Four products at a time. Lanes sum the whole products and their low halves modulo 2^64;
// the high halves' sum is their difference shifted down. The samples pass through anyway, so
// it tells whether any of their 16-bit words is 0 too.
__attribute__((target("avx2"))) bool ProductsByFour(const uint8_t* samples, size_t count,
                                                    uint32_t multiplier, uint32_t& lo,
                                                    uint32_t& hi) {
  const __m256i four = _mm256_set1_epi64x(4);
  const __m256i low32 = _mm256_set1_epi64x(0xFFFFFFFF);
  const __m128i zero = _mm_setzero_si128();
  __m256i m = _mm256_add_epi64(_mm256_set1_epi64x(multiplier), _mm256_setr_epi64x(0, 1, 2, 3));
  __m256i whole = _mm256_setzero_si256(), lows = _mm256_setzero_si256();
  __m128i silent = _mm_setzero_si128();
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    __m128i some = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + 4 * i));
    silent = _mm_or_si128(silent, _mm_cmpeq_epi16(some, zero));
    __m256i product = _mm256_mul_epu32(_mm256_cvtepu32_epi64(some), m);
    whole = _mm256_add_epi64(whole, product);
    lows = _mm256_add_epi64(lows, _mm256_and_si256(product, low32));
    m = _mm256_add_epi64(m, four);
  }
  alignas(32) uint64_t w[4], l[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(w), whole);
  _mm256_store_si256(reinterpret_cast<__m256i*>(l), lows);
  uint64_t sum = w[0] + w[1] + w[2] + w[3], low = l[0] + l[1] + l[2] + l[3];
  lo += uint32_t(sum);
  hi += uint32_t((sum - low) >> 32);
  ProductsOneByOne(samples + 4 * i, count - i, multiplier + uint32_t(i), lo, hi);
  bool any = _mm_movemask_epi8(silent) != 0;
  for (; i < count && !any; ++i) {
    uint32_t v = Sample(samples + 4 * i);
    any = (v & 0xFFFF) == 0 || (v >> 16) == 0;
  }
  return any;
}

bool CanDoFour() {
  static const bool can = __builtin_cpu_supports("avx2");
  return can;
}

#endif

// Where the first 16-bit word of value 0 lies in p[from, bytes) (`from` even); `bytes`
// when there is none.
size_t FirstSilence(const uint8_t* p, size_t from, size_t bytes) {
  size_t i = from;
#if defined(__x86_64__)
  const __m128i zero = _mm_setzero_si128();
  auto silent = [&](size_t at) {
    return _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)), zero);
  };
  // 64 bytes a test while there is nothing; the 16 that hold it then.
  for (; i + 64 <= bytes; i += 64) {
    __m128i any = _mm_or_si128(_mm_or_si128(silent(i), silent(i + 16)),
                               _mm_or_si128(silent(i + 32), silent(i + 48)));
    if (_mm_movemask_epi8(any)) break;
  }
  for (; i + 16 <= bytes; i += 16)
    if (int mask = _mm_movemask_epi8(silent(i))) return i + size_t(__builtin_ctz(unsigned(mask)));
#endif
  for (; i + 2 <= bytes; i += 2)
    if (p[i] == 0 && p[i + 1] == 0) return i;
  return bytes;
}

}  // namespace

std::optional<bool> cTrackChecksums::AddProducts(const uint8_t* samples, size_t count,
                                                 uint32_t multiplier, uint32_t& lo, uint32_t& hi) {
#if defined(__x86_64__)
  if (count >= 16 && CanDoFour()) return ProductsByFour(samples, count, multiplier, lo, hi);
#endif
  ProductsOneByOne(samples, count, multiplier, lo, hi);
  return std::nullopt;
}

void cTrackChecksums::Start(int32_t track, int64_t trackSamples, bool first, bool last) {
  *this = cTrackChecksums();
  track_ = track;
  trackSamples_ = trackSamples;
  countedFrom_ = first ? kSkippedAtStart + 1 : 1;
  countedTo_ = last ? trackSamples - kSkippedAtEnd : trackSamples;
}

void cTrackChecksums::Add(const uint8_t* pcm, size_t bytes) {
  bytes_ += int64_t(bytes);
  // Whole samples, the usual case: the piece's CRC is taken once and serves both sums.
  if (partialBytes_ == 0 && bytes % 4 == 0) {
    uint32_t piece = mdlCrc32::Update(0, pcm, bytes);
    crc_ = mdlCrc32::Combine(crc_, piece, ShiftOf(bytes));
    AddSamples(pcm, bytes / 4, &piece);
    return;
  }
  crc_ = mdlCrc32::Update(crc_, pcm, bytes);
  // A sample split between pieces is summed once it is whole.
  if (partialBytes_ > 0) {
    size_t take = std::min(bytes, 4 - partialBytes_);
    std::memcpy(partial_ + partialBytes_, pcm, take);
    partialBytes_ += take;
    pcm += take;
    bytes -= take;
    if (partialBytes_ < 4) return;
    partialBytes_ = 0;
    AddSamples(partial_, 1, nullptr);
  }
  size_t whole = bytes / 4;
  if (whole > 0) AddSamples(pcm, whole, nullptr);
  partialBytes_ = bytes % 4;
  std::memcpy(partial_, pcm + whole * 4, partialBytes_);
}

uint32_t cTrackChecksums::ShiftOf(size_t bytes) {
  if (bytes != shiftBytes_) {
    shiftBytes_ = bytes;
    shift_ = mdlCrc32::Shift(bytes);
  }
  return shift_;
}

void cTrackChecksums::AddSamples(const uint8_t* samples, size_t count, const uint32_t* crc) {
  // The positions of the first and the last of them in the track, counting from 1.
  const int64_t first = samples_ + 1, last = samples_ + int64_t(count);
  samples_ += int64_t(count);

  int64_t from = std::max(first, countedFrom_), to = std::min(last, countedTo_);
  std::optional<bool> silent;
  if (from <= to)
    silent =
        AddProducts(samples + 4 * (from - first), size_t(to - from + 1), uint32_t(from), lo_, hi_);
  // Said of all of them only when the sums took all of them.
  if (from != first || to != last) silent.reset();
  AddWithoutSilence(samples, count, crc, silent);

  int64_t f450 = std::max(first, kFrame450 + 1);
  int64_t t450 = std::min(last, kFrame450 + kSamplesPerFrame);
  uint32_t unused = 0;
  if (f450 <= t450)
    AddProducts(samples + 4 * (f450 - first), size_t(t450 - f450 + 1), uint32_t(f450 - kFrame450),
                frame450_, unused);
}

void cTrackChecksums::AddWithoutSilence(const uint8_t* samples, size_t count, const uint32_t* crc,
                                        std::optional<bool> silent) {
  const size_t bytes = count * 4;
  size_t silence = silent && !*silent ? bytes : FirstSilence(samples, 0, bytes);
  if (silence == bytes && crc) {
    crcNoSilence_ = mdlCrc32::Combine(crcNoSilence_, *crc, ShiftOf(bytes));
    return;
  }
  // The runs between the silent samples.
  for (size_t at = 0; at < bytes;) {
    if (silence > at) crcNoSilence_ = mdlCrc32::Update(crcNoSilence_, samples + at, silence - at);
    at = silence;
    while (at < bytes && samples[at] == 0 && samples[at + 1] == 0) at += 2;
    silence = FirstSilence(samples, at, bytes);
  }
}

TrackChecksums cTrackChecksums::Result() const {
  TrackChecksums r;
  r.Valid = true;
  r.Track = track_;
  r.Samples = samples_;
  r.WholeTrack = bytes_ == trackSamples_ * 4;
  r.CRC32 = crc_;
  r.CRC32NoSilence = crcNoSilence_;
  if (r.WholeTrack) {
    r.AccurateRipV1 = lo_;
    r.AccurateRipV2 = lo_ + hi_;
    if (trackSamples_ >= kFrame450 + kSamplesPerFrame) r.AccurateRipFrame450 = frame450_;
  }
  return r;
}

}  // namespace corvane
