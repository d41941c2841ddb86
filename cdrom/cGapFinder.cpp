#include "cdrom/cGapFinder.h"

namespace corvane {

std::optional<cGapFinder::Found> cGapFinder::Probe(uint8_t track, int32_t at, int32_t lo,
                                                   int32_t hi) {
  // at, at + 1, at - 1, at + 2, ...: the nearest readable block on either side.
  for (int k = 0; k < kTriesPerProbe; ++k) {
    int32_t step = (k + 1) / 2;
    int32_t lba = k % 2 ? at + step : at - step;
    if (lba <= lo || lba >= hi) continue;
    SubQ q;
    ++reads_;
    if (read_(lba, q)) return Found{lba, q.track == track};
  }
  return std::nullopt;
}

int32_t cGapFinder::FirstBlock(uint8_t track, int32_t previousStart, int32_t start) {
  int32_t lo = previousStart, hi = start;
  // Most tracks have no pregap or a short one: the block before INDEX 01 decides the first.
  int32_t at = hi - 1;
  while (hi - lo > 1) {
    std::optional<Found> found = Probe(track, at, lo, hi);
    // One block between the two tracks that gives no position (a catalogue number or ISRC
    // frame) cannot be told: it goes with the pregap, except right before INDEX 01, where no
    // pregap is far likelier than one of a single frame.
    if (!found && hi - lo == 2) return hi == start ? start : lo + 1;
    if (!found) return -1;
    (found->inTrack ? hi : lo) = found->lba;
    at = lo + (hi - lo) / 2;
  }
  return hi;
}

}  // namespace corvane
