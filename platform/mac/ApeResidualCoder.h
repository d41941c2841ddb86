// Codes one channel's residuals with the adaptive split of Monkey's Audio 3.99: a running
// mean picks a pivot; the quotient takes a fixed model, the remainder a flat one.
#pragma once

#include <cstdint>

#include "platform/mac/ApeRangeEncoder.h"

namespace corvane {

namespace platform::mac {

class ApeResidualCoder {
 public:
  void Reset() { ksum_ = kStartSum; }
  // `value` must not be INT32_MIN (its folded form has no 32-bit code).
  void Encode(ApeRangeEncoder& coder, int32_t value);

 private:
  static constexpr uint32_t kStartSum = 16384;
  uint32_t ksum_ = kStartSum;
};

}  // namespace platform::mac

}  // namespace corvane
