// One adaptive FIR stage ("neural net" filter) of Monkey's Audio, run forward: from the
// value the decoder will rebuild, the residual it must be given. Sign-sign adaptation on
// 16-bit coefficients, with the decoder's wrap-around and rounding kept exactly.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/mac/ApeNNKernels.h"

namespace corvane {

namespace platform::mac {

class ApeNNFilter {
 public:
  ApeNNFilter(int order, int fracBits);
  void Reset();
  int32_t Compress(int32_t value);

 private:
  static constexpr int kWindow = 512;  // samples between two moves of the history
  // A sample's adaptation runs in the next sample's pass over the coefficients, so the
  // history keeps one value more than the order, and that sample's fading waits for it.
  static constexpr int kKept = 1;

  const NNKernels& kernels_;
  int order_;
  int fracBits_;
  std::vector<int16_t> coefs_;
  std::vector<int16_t> delay_;  // past values, clipped to 16 bits
  std::vector<int16_t> adapt_;  // past adaptation steps, in the decoder's sign convention
  int pos_;                     // where the next value goes in delay_ and adapt_
  uint32_t avg_;                // running mean of the magnitudes
  int32_t pendingSign_;         // the last sample's adaptation, not yet applied
};

}  // namespace platform::mac

}  // namespace corvane
