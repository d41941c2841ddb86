// Finds where a track begins on the disc, its pregap (INDEX 00) included, from the Q
// sub-channel: the stretch between the INDEX 01 of the track before and the track's own is
// halved until the first block whose frame names the track is found, in about log2 of the
// stretch reads rather than one per block.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "cdrom/mdlSubChannel.h"

namespace corvane {

class cGapFinder {
 public:
  // Reads the frame of one block; false when it cannot be read or holds no position.
  using QReader = std::function<bool(int32_t lba, SubQ& q)>;
  // Blocks tried around a probe whose frame gives no position (a catalogue number or ISRC
  // frame, a read that failed) before the search gives up.
  static constexpr int kTriesPerProbe = 8;

  explicit cGapFinder(QReader read) : read_(std::move(read)) {}

  // The first block of track `track`, given `previousStart` (the INDEX 01 of the track
  // before, which belongs to that one) and `start` (the track's own INDEX 01): `start` when
  // the track has no pregap. -1 when the sub-channel cannot be read near a probe, or the
  // tracks meet within a stretch of blocks whose frames give no position.
  int32_t FirstBlock(uint8_t track, int32_t previousStart, int32_t start);
  // Frames read so far.
  int Reads() const { return reads_; }

 private:
  struct Found {
    int32_t lba;
    bool inTrack;
  };
  // A block near `at`, strictly between `lo` and `hi`, whose frame gives a position.
  std::optional<Found> Probe(uint8_t track, int32_t at, int32_t lo, int32_t hi);

  QReader read_;
  int reads_ = 0;
};

}  // namespace corvane
