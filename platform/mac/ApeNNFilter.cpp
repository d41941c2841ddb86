#include "platform/mac/ApeNNFilter.h"

#include <algorithm>
#include <cstring>

#include "platform/mac/ApeFormat.h"

namespace corvane {

namespace platform::mac {

namespace {

int16_t Clip16(int32_t x) {
  return int16_t(std::clamp<int32_t>(x, INT16_MIN, INT16_MAX));
}

// Older steps fade: halved one, two and eight samples after they were taken.
void Fade(int16_t* newest) {
  newest[-1] >>= 1;
  newest[-2] >>= 1;
  newest[-8] >>= 1;
}

}  // namespace

ApeNNFilter::ApeNNFilter(int order, int fracBits)
    : kernels_(FastestNNKernels()),
      order_(order),
      fracBits_(fracBits),
      coefs_(order),
      delay_(order + kKept + kWindow),
      adapt_(order + kKept + kWindow) {
  Reset();
}

void ApeNNFilter::Reset() {
  std::fill(coefs_.begin(), coefs_.end(), 0);
  std::fill(delay_.begin(), delay_.end(), 0);
  std::fill(adapt_.begin(), adapt_.end(), 0);
  pos_ = order_ + kKept;
  avg_ = 0;
  pendingSign_ = 0;
}

int32_t ApeNNFilter::Compress(int32_t value) {
  const int start = pos_ - order_;
  // The last sample's adaptation (over its own window, one step back, before its fading),
  // then this sample's sum with the coefficients it leaves.
  int32_t dot = int32_t(kernels_.adaptThenDot(coefs_.data(), &adapt_[start - 1], &delay_[start],
                                              order_, pendingSign_));
  Fade(&adapt_[pos_ - 1]);
  int32_t prediction = int32_t((int64_t(dot) + (int64_t(1) << (fracBits_ - 1))) >> fracBits_);
  int32_t residual = int32_t(uint32_t(value) - uint32_t(prediction));
  pendingSign_ = InverseSign(residual);

  delay_[pos_] = Clip16(value);
  uint32_t magnitude = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
  int16_t step = 0;
  if (magnitude) {
    int boost = (int64_t(magnitude) > int64_t(avg_) * 3) + (magnitude > avg_ + avg_ / 3);
    step = int16_t(InverseSign(value) * (8 << boost));
  }
  adapt_[pos_] = step;
  avg_ += uint32_t(int32_t(magnitude - avg_) / 16);

  if (++pos_ == int(delay_.size())) {
    const int kept = order_ + kKept;
    std::memmove(delay_.data(), &delay_[pos_ - kept], kept * sizeof(int16_t));
    std::memmove(adapt_.data(), &adapt_[pos_ - kept], kept * sizeof(int16_t));
    pos_ = kept;
  }
  return residual;
}

}  // namespace platform::mac

}  // namespace corvane
