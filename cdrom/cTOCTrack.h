// One entry of a disc's table of contents: the 8-byte READ TOC track descriptor as the
// drive sent it, decoded on demand.
#pragma once

#include <array>
#include <cstdint>

namespace corvane {

class cTOCTrack {
 public:
  void SetData(const uint8_t descriptor[8]);

  int32_t StartLBA() const;
  uint8_t TrackNumber() const { return data_[2]; }
  uint8_t ADR() const { return data_[1] >> 4; }
  uint8_t CTL() const { return data_[1] & 0x0F; }
  // Only the data-track pattern (bits 3..2 = 01) of CONTROL makes a track not audio.
  bool IsAudio() const { return (CTL() & 0x0C) != 0x04; }

 private:
  std::array<uint8_t, 8> data_{};
};

// Logical 32-bit shifts as the command blocks use them: a shift past 31 bits gives 0.
constexpr uint32_t ShiftLeft(uint32_t value, int bits) {
  return bits < 1 ? value : bits > 31 ? 0 : value << bits;
}
constexpr uint32_t ShiftRight(uint32_t value, int bits) {
  return bits < 1 ? value : bits > 31 ? 0 : value >> bits;
}

}  // namespace corvane
