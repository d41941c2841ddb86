// The wave format record that the audio compression manager, the encoders and the CD
// source exchange. 18 bytes, little-endian, packed, exactly as it stands in a RIFF file.
#pragma once

#include <cstdint>

namespace corvane {

#pragma pack(push, 1)
struct WAVEFORMATEX {
  uint16_t wFormatTag;
  uint16_t nChannels;
  uint32_t nSamplesPerSec;
  uint32_t nAvgBytesPerSec;
  uint16_t nBlockAlign;
  uint16_t wBitsPerSample;
  uint16_t cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);

constexpr uint16_t WAVE_FORMAT_PCM = 1;

}  // namespace corvane
