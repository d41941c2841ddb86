/*
 * Predicts each channel value from weighted sums of its history and returns what the prediction
 * missed. A call first shifts the previous value into the history and forms the sums; Settle then
 * takes the residual, stores the new value and nudges the coefficients by signs alone. In stereo
 * each channel reads the other's latest output, so the order of the calls within a block is part
 * of the result.
 */
#include "platform/mac/ApePredictor.h"

#include <cstring>

#include "platform/mac/ApeFormat.h"

namespace corvane {

namespace platform::mac {

namespace {

constexpr int64_t kStartCoefA[4] = {360, 317, -109, 98};

bool FitsInt32(int64_t x) {
  return x >= INT32_MIN && x <= INT32_MAX;
}

// The decoder takes signs of 32-bit views of its history.
int32_t SignOf(int64_t x) {
  // The cut can flip a sign: a difference of 3000000000 reads as -1294967296 in 32 bits.
  return InverseSign(int32_t(x));
}

}  // namespace

void ApePredictor::Reset() {
  for (Channel& c : ch_) {
    std::memset(&c, 0, sizeof c);
    for (int i = 0; i < 4; ++i) c.coefA[i] = uint64_t(kStartCoefA[i]);
  }
}

inline void ApePredictor::PushA(Channel& c) {
  c.a[3] = c.a[2];
  c.a[2] = c.a[1];
  // Must run before a[0] is replaced, which still holds the older value; the result is the step
  // between the two.
  c.a[1] = int64_t(uint64_t(c.last) - uint64_t(c.a[0]));
  c.a[0] = c.last;
  c.signA[3] = c.signA[2];
  c.signA[2] = c.signA[1];
  c.signA[1] = SignOf(c.a[1]);
  c.signA[0] = SignOf(c.a[0]);
}

inline int64_t ApePredictor::FirstOrder(const Channel& c, int32_t value) {
  // Takes 31/32 of the previous value away, rounding down: after 1000, a value of 1010 gives 1010
  // - 968 = 42.
  return int64_t(value) - (int64_t(uint64_t(c.output) * 31u) >> 5);
}

inline void ApePredictor::Adapt(Channel& c, int32_t residual, bool withCross) {
  // Each coefficient moves by its history's sign times the residual's: added or taken.
  const int32_t sign = InverseSign(residual);
  if (sign > 0) {
    for (int i = 0; i < 4; ++i) c.coefA[i] += uint64_t(c.signA[i]);
    if (withCross)
      for (int i = 0; i < 5; ++i) c.coefB[i] += uint64_t(c.signB[i]);
  } else if (sign < 0) {
    for (int i = 0; i < 4; ++i) c.coefA[i] -= uint64_t(c.signA[i]);
    if (withCross)
      for (int i = 0; i < 5; ++i) c.coefB[i] -= uint64_t(c.signB[i]);
  }
}

inline bool ApePredictor::Settle(Channel& c, int32_t value, int64_t prediction, bool withCross,
                                 int32_t& residual) {
  int64_t last = FirstOrder(c, value);
  int64_t d = last - prediction;
  // On failure last, output and the coefficients stay put, but the caller has already shifted the
  // histories, so the channel is not as it was before the call.
  if (!FitsInt32(d) || !FitsInt32(last)) return false;
  residual = int32_t(d);

  c.last = last;
  c.output = value;
  Adapt(c, residual, withCross);
  return true;
}

bool ApePredictor::CompressStereo(int channel, int32_t value, int32_t& residual) {
  Channel& c = ch_[channel];
  const Channel& other = ch_[channel ^ 1];

  PushA(c);
  uint64_t sumA = 0;
  for (int i = 0; i < 4; ++i) sumA += uint64_t(c.a[i]) * c.coefA[i];

  // Channel 0 sees channel 1's value from the previous block, while channel 1 sees channel 0's
  // from the current one, because channel 0 has settled by then.
  int64_t b0 = other.output - (int64_t(uint64_t(c.cross) * 31u) >> 5);
  for (int i = 4; i > 1; --i) c.b[i] = c.b[i - 1];
  c.b[1] = int64_t(uint64_t(b0) - uint64_t(c.b[0]));
  c.b[0] = b0;
  for (int i = 4; i > 1; --i) c.signB[i] = c.signB[i - 1];
  c.signB[1] = SignOf(c.b[1]);
  c.signB[0] = SignOf(c.b[0]);
  c.cross = other.output;
  uint64_t sumB = 0;
  for (int i = 0; i < 5; ++i) sumB += uint64_t(c.b[i]) * c.coefB[i];

  int64_t prediction;
  // The widths part once a sum leaves 32 bits: a total of 2^31 predicts 2097152 here but -2097152
  // in the narrow branch.
  if (wide_) {
    prediction = int64_t(sumA + uint64_t(int64_t(sumB) >> 1)) >> 10;
  } else {
    int64_t a32 = int32_t(uint32_t(sumA));
    int64_t b32 = int32_t(uint32_t(sumB));
    prediction = int32_t(uint32_t(a32 + (b32 >> 1))) >> 10;
  }
  return Settle(c, value, prediction, true, residual);
}

bool ApePredictor::CompressMono(int32_t value, int32_t& residual) {
  Channel& c = ch_[0];
  PushA(c);
  uint64_t sumA = 0;
  for (int i = 0; i < 4; ++i) sumA += uint64_t(c.a[i]) * c.coefA[i];
  // Coefficients count in 1/1024: with the starting set and a history of 100, 100, 0, 0 the sum is
  // 67700 and the prediction 66. This sum wraps to 32 bits whatever wide_ says.
  int64_t prediction = int32_t(uint32_t(sumA)) >> 10;

  return Settle(c, value, prediction, false, residual);
}

}  // namespace platform::mac

}  // namespace corvane
