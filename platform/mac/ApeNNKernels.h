// The inner loop of the adaptive filters: the sign-sign update of 16-bit coefficients with
// 16-bit wrap-around, and the dot product of the coefficients with the history in a 32-bit
// wrapping sum. Every set computes exactly the decoder's values; the vector sets are only
// faster.
#pragma once

#include <cstdint>
#include <span>

namespace corvane {

namespace platform::mac {

// Lengths are multiples of kNNLane.
constexpr int kNNLane = 16;

struct NNKernels {
  const char* name;
  // Sum of coef[i] * delay[i], each product and the sum taken modulo 2^32.
  uint32_t (*dot)(const int16_t* coef, const int16_t* delay, int n);
  // First coef[i] += adapt[i] for sign > 0, -= for sign < 0, nothing for 0 (modulo 2^16);
  // then the dot product of the updated coef with delay. One pass over the coefficients.
  uint32_t (*adaptThenDot)(int16_t* coef, const int16_t* adapt, const int16_t* delay, int n,
                           int32_t sign);
};

// The sets this processor can run, the portable one first and the fastest last.
std::span<const NNKernels> AvailableNNKernels();
const NNKernels& FastestNNKernels();

}  // namespace platform::mac

}  // namespace corvane
