// The range coder of Monkey's Audio frames (32-bit code, bytes out as the range narrows,
// carries resolved through a pending byte and a run of deferred bytes).
#pragma once

#include <cstdint>
#include <vector>

namespace corvane {

namespace platform::mac {

class ApeRangeEncoder {
 public:
  // Appends the coded bytes to `out`. The first byte is the one the decoder skips.
  explicit ApeRangeEncoder(std::vector<uint8_t>& out) : out_(out) {}

  // Codes the interval [lower, lower + width) of a total of 2^shift.
  void EncodeShift(uint32_t lower, uint32_t width, int shift) {
    Normalize();
    uint32_t q = range_ >> shift;
    low_ += q * lower;
    range_ = q * width;
  }
  // Codes the interval [lower, lower + width) of `total` (at most 65536).
  void EncodeFreq(uint32_t lower, uint32_t width, uint32_t total) {
    Normalize();
    uint32_t q = range_ / total;
    low_ += q * lower;
    range_ = q * width;
  }
  // Writes out the whole code value; the decoder reads every one of these bytes.
  void Finish();

 private:
  static constexpr uint32_t kTop = 1u << 31;
  static constexpr uint32_t kBottom = kTop >> 8;
  static constexpr int kShift = 23;

  void Normalize() {
    while (range_ <= kBottom) Shift();
  }
  void Shift();

  std::vector<uint8_t>& out_;
  uint32_t low_ = 0;  // bit 31 is a carry not yet given to the pending byte
  uint32_t range_ = kTop;
  uint32_t pending_ = 0;
  uint32_t deferred_ = 0;  // 0xFF bytes waiting for a possible carry
};

}  // namespace platform::mac

}  // namespace corvane
