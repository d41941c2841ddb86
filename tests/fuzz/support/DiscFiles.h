// Bytes of the files a small disc image is made of, for targets that need a disc beside
// what they fuzz.
#pragma once

#include <cstdint>
#include <vector>

namespace corvane {

namespace fuzz {

// `sectors` raw 2,352-byte sectors of a pattern that differs from sector to sector.
std::vector<uint8_t> PatternSectors(int32_t sectors, uint8_t seed);
// A RIFF WAVE file of CD form (44.1 kHz, 16-bit, stereo PCM) holding `sectors` sectors.
std::vector<uint8_t> CdWave(int32_t sectors, uint8_t seed);

}  // namespace fuzz

}  // namespace corvane
