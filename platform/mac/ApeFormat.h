// The fixed numbers of Monkey's Audio files as this compressor writes them (file version
// 3990): layout sizes, frame codes, and one row per compression level.
#pragma once

#include <cstdint>

namespace corvane {

namespace platform::mac {

constexpr uint16_t kFileVersion = 3990;
constexpr uint32_t kDescriptorBytes = 52;
constexpr uint32_t kHeaderBytes = 24;
// Set when no WAV header is stored: players build one from the header fields.
constexpr uint16_t kFormatCreateWavHeader = 32;

// Frame codes of the flags word that follows a CRC word with its top bit set.
constexpr uint32_t kFrameMonoSilence = 1;
constexpr uint32_t kFrameStereoSilence = 3;
constexpr uint32_t kFramePseudoStereo = 4;

// One adaptive filter stage: taps and fixed-point fraction bits.
struct NNStage {
  int order;
  int fracBits;
};

struct LevelRow {
  int32_t level;
  uint32_t blocksPerFrame;
  int stageCount;
  NNStage stages[3];    // in decoding order
  bool wideStereoSums;  // stereo prediction sums are kept in 64 bits, not wrapped to 32
};

// Longer filters need longer frames to settle, hence the larger frames at the top levels.
inline constexpr LevelRow kLevels[] = {
    {1000, 73728, 0, {}, false},
    {2000, 73728, 1, {{16, 11}}, false},
    {3000, 73728, 1, {{64, 11}}, false},
    {4000, 294912, 2, {{32, 10}, {256, 13}}, false},
    {5000, 1179648, 3, {{16, 11}, {256, 13}, {1280, 15}}, true},
};
constexpr int32_t kDefaultLevel = 2000;

// The row of a level; anything but the five levels is normal (2000), because a file with
// another level in its header is one no decoder accepts.
inline const LevelRow& LevelFor(int32_t level) {
  for (const LevelRow& row : kLevels)
    if (row.level == level) return row;
  return kLevels[1];
}
static_assert(kLevels[1].level == kDefaultLevel);

// The sign the format's adaptation works with: -1 for positive, 1 for negative, 0 for zero.
inline int32_t InverseSign(int32_t x) {
  return (x < 0) - (x > 0);
}

}  // namespace platform::mac

}  // namespace corvane
