// The Q sub-channel of a disc made from a CUE sheet, block by block, as the disc carries it:
// position frames (track, index, time in the track and on the disc) and, where a pressed
// disc has them, frames with the catalogue number and frames with the track's ISRC in
// place of a position.
#pragma once

#include <array>
#include <cstdint>

#include "platform/devices/CueSheet.h"

namespace corvane {

namespace platform {

// Where a block lies, as a position frame tells it.
struct QPosition {
  uint8_t control;
  int track;
  int index;
  int32_t relative;  // frames from INDEX 01, negative in the pregap
};
QPosition PositionOf(const CueSheet& sheet, int32_t lba);

// The frame of block `lba` (which must lie on the disc): 10 bytes and the check word.
std::array<uint8_t, 12> QFrame(const CueSheet& sheet, int32_t lba);

// Blocks whose frame carries the catalogue number: those of this remainder modulo 100
// (a disc has one at least every 100 frames). ISRC frames lie at the other remainder, in
// a track's INDEX 01 and later.
constexpr int32_t kCatalogFramePhase = 50;
constexpr int32_t kIsrcFramePhase = 75;

}  // namespace platform

}  // namespace corvane
