#include "platform/mac/ApeResidualCoder.h"

namespace corvane {

namespace platform::mac {

namespace {

// Cumulative counts (out of 65536) of the quotients 0 to 20; 21 to 62 get one count each
// above 65472 + q, and 63 (the last count) escapes to a raw 32-bit quotient.
constexpr uint16_t kCounts[22] = {0,     19578, 36160, 48417, 56323, 60899, 63265, 64435,
                                  64971, 65232, 65351, 65416, 65447, 65466, 65476, 65482,
                                  65485, 65488, 65490, 65491, 65492, 65493};
constexpr uint32_t kModelled = 21;
constexpr uint32_t kEscape = 63;

}  // namespace

void ApeResidualCoder::Encode(ApeRangeEncoder& coder, int32_t value) {
  uint32_t x = value > 0 ? 2 * uint32_t(value) - 1 : 2 * (0u - uint32_t(value));
  uint32_t pivot = ksum_ >> 5;
  if (pivot == 0) pivot = 1;
  uint32_t overflow = x / pivot;
  uint32_t base = x % pivot;

  if (overflow < kModelled) {
    coder.EncodeShift(kCounts[overflow], kCounts[overflow + 1] - kCounts[overflow], 16);
  } else if (overflow < kEscape) {
    coder.EncodeShift(65472 + overflow, 1, 16);
  } else {
    coder.EncodeShift(65472 + kEscape, 1, 16);
    coder.EncodeShift(overflow >> 16, 1, 16);
    coder.EncodeShift(overflow & 0xFFFF, 1, 16);
  }

  if (pivot < 0x10000) {
    coder.EncodeFreq(base, 1, pivot);
  } else {
    // The range cannot be split that finely at once: high part, then the low bits.
    int bits = 0;
    while ((pivot >> bits) > 0xFFFF) ++bits;
    coder.EncodeFreq(base >> bits, 1, (pivot >> bits) + 1);
    coder.EncodeFreq(base & ((1u << bits) - 1), 1, 1u << bits);
  }

  ksum_ += (x + 1) / 2 - ((ksum_ + 16) >> 5);
}

}  // namespace platform::mac

}  // namespace corvane
