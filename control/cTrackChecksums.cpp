#include "control/cTrackChecksums.h"

#include <algorithm>
#include <cstring>

#include "cdrom/mdlCrc32.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace corvane {

namespace {

constexpr int64_t kSamplesPerFrame = 588;
// The first track's first five frames less one sample and the last track's last five
// frames stay out of the AccurateRip sums (drives cannot all reach them).
constexpr int64_t kSkippedAtStart = 5 * kSamplesPerFrame - 1;
constexpr int64_t kSkippedAtEnd = 5 * kSamplesPerFrame;
constexpr int64_t kFrame450 = 450 * kSamplesPerFrame;

// Silence is dropped from the PCM in pieces this large before it is summed.
constexpr size_t kSilencePiece = 4096;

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
// the high halves' sum is their difference shifted down.
__attribute__((target("avx2"))) void ProductsByFour(const uint8_t* samples, size_t count,
                                                    uint32_t multiplier, uint32_t& lo,
                                                    uint32_t& hi) {
  const __m256i four = _mm256_set1_epi64x(4);
  const __m256i low32 = _mm256_set1_epi64x(0xFFFFFFFF);
  __m256i m = _mm256_add_epi64(_mm256_set1_epi64x(multiplier), _mm256_setr_epi64x(0, 1, 2, 3));
  __m256i whole = _mm256_setzero_si256(), lows = _mm256_setzero_si256();
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    __m256i s =
        _mm256_cvtepu32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + 4 * i)));
    __m256i product = _mm256_mul_epu32(s, m);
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
}

bool CanDoFour() {
  static const bool can = __builtin_cpu_supports("avx2");
  return can;
}

#endif

// Whether any of `count` 16-bit words is zero, eight bytes at a time.
bool HasSilence(const uint8_t* p, size_t bytes) {
  size_t i = 0;
  for (; i + 8 <= bytes; i += 8) {
    uint64_t v;
    std::memcpy(&v, p + i, 8);
    if ((v - 0x0001000100010001ull) & ~v & 0x8000800080008000ull) return true;
  }
  for (; i + 2 <= bytes; i += 2)
    if (p[i] == 0 && p[i + 1] == 0) return true;
  return false;
}

}  // namespace

void cTrackChecksums::AddProducts(const uint8_t* samples, size_t count, uint32_t multiplier,
                                  uint32_t& lo, uint32_t& hi) {
#if defined(__x86_64__)
  if (count >= 16 && CanDoFour()) return ProductsByFour(samples, count, multiplier, lo, hi);
#endif
  ProductsOneByOne(samples, count, multiplier, lo, hi);
}

void cTrackChecksums::Start(int32_t track, int64_t trackSamples, bool first, bool last) {
  *this = cTrackChecksums();
  track_ = track;
  track_samples_ = trackSamples;
  counted_from_ = first ? kSkippedAtStart + 1 : 1;
  counted_to_ = last ? trackSamples - kSkippedAtEnd : trackSamples;
}

void cTrackChecksums::Add(const uint8_t* pcm, size_t bytes) {
  crc_ = mdlCrc32::Update(crc_, pcm, bytes);
  bytes_ += int64_t(bytes);
  // A sample split between pieces is summed once it is whole.
  if (partial_bytes_ > 0) {
    size_t take = std::min(bytes, 4 - partial_bytes_);
    std::memcpy(partial_ + partial_bytes_, pcm, take);
    partial_bytes_ += take;
    pcm += take;
    bytes -= take;
    if (partial_bytes_ < 4) return;
    partial_bytes_ = 0;
    AddSamples(partial_, 1);
  }
  size_t whole = bytes / 4;
  if (whole > 0) AddSamples(pcm, whole);
  partial_bytes_ = bytes % 4;
  std::memcpy(partial_, pcm + whole * 4, partial_bytes_);
}

void cTrackChecksums::AddSamples(const uint8_t* samples, size_t count) {
  // The position of the first of them in the track, counting from 1.
  const int64_t first = samples_ + 1;
  samples_ += int64_t(count);
  AddWithoutSilence(samples, count);

  int64_t from = std::max(first, counted_from_);
  int64_t to = std::min(first + int64_t(count) - 1, counted_to_);
  if (from <= to)
    AddProducts(samples + 4 * (from - first), size_t(to - from + 1), uint32_t(from), lo_, hi_);

  int64_t f450 = std::max(first, kFrame450 + 1);
  int64_t t450 = std::min(first + int64_t(count) - 1, kFrame450 + kSamplesPerFrame);
  uint32_t unused = 0;
  if (f450 <= t450)
    AddProducts(samples + 4 * (f450 - first), size_t(t450 - f450 + 1), uint32_t(f450 - kFrame450),
                frame450_, unused);
}

void cTrackChecksums::AddWithoutSilence(const uint8_t* samples, size_t count) {
  const size_t bytes = count * 4;
  if (!HasSilence(samples, bytes)) {
    crc_no_silence_ = mdlCrc32::Update(crc_no_silence_, samples, bytes);
    return;
  }
  uint8_t kept[kSilencePiece];
  for (size_t at = 0; at < bytes; at += kSilencePiece) {
    size_t n = std::min(kSilencePiece, bytes - at), k = 0;
    for (size_t i = 0; i < n; i += 2) {
      kept[k] = samples[at + i];
      kept[k + 1] = samples[at + i + 1];
      k += (samples[at + i] | samples[at + i + 1]) ? 2 : 0;
    }
    crc_no_silence_ = mdlCrc32::Update(crc_no_silence_, kept, k);
  }
}

TrackChecksums cTrackChecksums::Result() const {
  TrackChecksums r;
  r.Valid = true;
  r.Track = track_;
  r.Samples = samples_;
  r.WholeTrack = bytes_ == track_samples_ * 4;
  r.CRC32 = crc_;
  r.CRC32NoSilence = crc_no_silence_;
  if (r.WholeTrack) {
    r.AccurateRipV1 = lo_;
    r.AccurateRipV2 = lo_ + hi_;
    if (track_samples_ >= kFrame450 + kSamplesPerFrame) r.AccurateRipFrame450 = frame450_;
  }
  return r;
}

}  // namespace corvane
