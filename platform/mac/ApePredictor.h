// The fixed-order adaptive predictor of Monkey's Audio 3.95 and later, run forward. For
// stereo it predicts each of the two coded channels from its own past and from the other
// channel; for mono (and frames whose channels are equal) from its own past only. The
// integer widths are the decoder's: where it wraps a sum to 32 bits, so does this.
#pragma once

#include <cstdint>

namespace corvane {

namespace platform::mac {

class ApePredictor {
 public:
  // `wideStereoSums`: the stereo sums stay 64-bit (the top level), else they wrap to 32.
  explicit ApePredictor(bool wideStereoSums) : wide_(wideStereoSums) { Reset(); }
  void Reset();

  // The residual that makes the decoder rebuild `value`; channel 0 (the difference) first,
  // then channel 1, for every block. False when the residual has no 32-bit form.
  bool CompressStereo(int channel, int32_t value, int32_t& residual);
  bool CompressMono(int32_t value, int32_t& residual);

 private:
  struct Channel {
    int64_t last;    // the value after first-order prediction, one sample back
    int64_t output;  // the channel value, one sample back
    int64_t cross;   // the other channel's value as this channel last saw it
    int64_t a[4];    // own history: last value and differences
    int64_t b[5];    // history from the other channel
    int64_t signA[4], signB[5];  // -1, 0 or 1, as wide as the coefficients they move
    uint64_t coefA[4], coefB[5];
  };

  [[gnu::always_inline]] static void PushA(Channel& c);
  [[gnu::always_inline]] static int64_t FirstOrder(const Channel& c, int32_t value);
  [[gnu::always_inline]] static void Adapt(Channel& c, int32_t residual, bool withCross);
  // The residual of `value` against `prediction`, then the channel's state moved on; false
  // when either does not fit 32 bits.
  [[gnu::always_inline]] static bool Settle(Channel& c, int32_t value, int64_t prediction,
                                            bool withCross, int32_t& residual);

  bool wide_;
  Channel ch_[2];
};

}  // namespace platform::mac

}  // namespace corvane
