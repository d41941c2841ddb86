// The bytes of one fuzz input, taken from the front as numbers, runs of bytes and choices.
// Past the end every read gives zeros, so a target never has to count what is left.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

namespace fuzz {

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool Empty() const { return at_ >= size_; }
  size_t Left() const { return size_ - at_; }

  uint8_t Byte() { return Empty() ? 0 : data_[at_++]; }
  bool Flag() { return Byte() & 1; }
  uint16_t Big16() { return uint16_t(Byte() << 8 | Byte()); }
  uint32_t Big32() { return uint32_t(Big16()) << 16 | Big16(); }
  // One of `count` choices (count > 0).
  size_t Choice(size_t count) { return count <= 256 ? Byte() % count : Big16() % count; }

  // Up to `n` bytes, fewer when the input ends first.
  std::vector<uint8_t> Take(size_t n) {
    n = std::min(n, Left());
    std::vector<uint8_t> bytes(data_ + at_, data_ + at_ + n);
    at_ += n;
    return bytes;
  }
  std::vector<uint8_t> Rest() { return Take(Left()); }
  // A run of bytes whose length comes first (16 bits).
  std::vector<uint8_t> Sized() { return Take(Big16()); }
  std::string Text(size_t n) {
    std::vector<uint8_t> bytes = Take(n);
    return std::string(bytes.begin(), bytes.end());
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace fuzz

}  // namespace corvane
