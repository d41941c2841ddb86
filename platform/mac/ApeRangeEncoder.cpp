#include "platform/mac/ApeRangeEncoder.h"

namespace corvane {

namespace platform::mac {

void ApeRangeEncoder::Shift() {
  if (low_ < (0xFFu << kShift)) {
    out_.push_back(uint8_t(pending_));
    for (; deferred_; --deferred_) out_.push_back(0xFF);
    pending_ = low_ >> kShift;
  } else if (low_ & kTop) {
    out_.push_back(uint8_t(pending_ + 1));
    for (; deferred_; --deferred_) out_.push_back(0x00);
    pending_ = (low_ >> kShift) & 0xFF;
  } else {
    // The next byte is 0xFF and a carry may still reach it: wait and see.
    ++deferred_;
  }
  range_ <<= 8;
  low_ = (low_ << 8) & (kTop - 1);
}

void ApeRangeEncoder::Finish() {
  uint32_t carry = low_ >> 31;
  out_.push_back(uint8_t(pending_ + carry));
  for (; deferred_; --deferred_) out_.push_back(carry ? 0x00 : 0xFF);
  out_.push_back(uint8_t(low_ >> 23));
  out_.push_back(uint8_t(low_ >> 15));
  out_.push_back(uint8_t(low_ >> 7));
  out_.push_back(uint8_t(low_ << 1));
}

}  // namespace platform::mac

}  // namespace corvane
