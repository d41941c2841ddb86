#include "platform/mac/ApeNNFilter.h"

#include <algorithm>
#include <cstring>

#include "platform/mac/ApeFormat.h"

namespace corvane {

namespace platform::mac {

namespace {

// Every order is a multiple of this; fixed-length inner loops let the compiler use vectors.
constexpr int kLane = 16;

uint32_t Dot(const int16_t* __restrict c, const int16_t* __restrict d, int n) {
  uint32_t sum = 0;
  for (int i = 0; i < n; i += kLane)
    for (int j = 0; j < kLane; ++j) sum += uint32_t(int32_t(c[i + j]) * int32_t(d[i + j]));
  return sum;
}

void Adapt(int16_t* __restrict c, const int16_t* __restrict a, int n, int32_t sign) {
  if (sign > 0) {
    for (int i = 0; i < n; i += kLane)
      for (int j = 0; j < kLane; ++j) c[i + j] = int16_t(c[i + j] + a[i + j]);
  } else if (sign < 0) {
    for (int i = 0; i < n; i += kLane)
      for (int j = 0; j < kLane; ++j) c[i + j] = int16_t(c[i + j] - a[i + j]);
  }
}

int16_t Clip16(int32_t x) {
  return int16_t(std::clamp<int32_t>(x, INT16_MIN, INT16_MAX));
}

}  // namespace

ApeNNFilter::ApeNNFilter(int order, int fracBits)
    : order_(order),
      fracBits_(fracBits),
      coefs_(order),
      delay_(order + kWindow),
      adapt_(order + kWindow) {
  Reset();
}

void ApeNNFilter::Reset() {
  std::fill(coefs_.begin(), coefs_.end(), 0);
  std::fill(delay_.begin(), delay_.end(), 0);
  std::fill(adapt_.begin(), adapt_.end(), 0);
  pos_ = order_;
  avg_ = 0;
}

int32_t ApeNNFilter::Compress(int32_t value) {
  const int start = pos_ - order_;
  int32_t dot = int32_t(Dot(coefs_.data(), &delay_[start], order_));
  int32_t prediction = int32_t((int64_t(dot) + (int64_t(1) << (fracBits_ - 1))) >> fracBits_);
  int32_t residual = int32_t(uint32_t(value) - uint32_t(prediction));
  Adapt(coefs_.data(), &adapt_[start], order_, InverseSign(residual));

  delay_[pos_] = Clip16(value);
  uint32_t magnitude = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
  int16_t step = 0;
  if (magnitude) {
    int boost = (int64_t(magnitude) > int64_t(avg_) * 3) + (magnitude > avg_ + avg_ / 3);
    step = int16_t(InverseSign(value) * (8 << boost));
  }
  adapt_[pos_] = step;
  avg_ += uint32_t(int32_t(magnitude - avg_) / 16);
  // Older steps fade: halved one, two and eight samples later.
  adapt_[pos_ - 1] >>= 1;
  adapt_[pos_ - 2] >>= 1;
  adapt_[pos_ - 8] >>= 1;

  if (++pos_ == int(delay_.size())) {
    std::memmove(delay_.data(), &delay_[pos_ - order_], order_ * sizeof(int16_t));
    std::memmove(adapt_.data(), &adapt_[pos_ - order_], order_ * sizeof(int16_t));
    pos_ = order_;
  }
  return residual;
}

}  // namespace platform::mac

}  // namespace corvane
