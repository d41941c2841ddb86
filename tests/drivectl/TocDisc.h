// A disc image of any layout, attached as a drive for the life of the object: the tracks
// start where the test says, in one sparse BIN file, so that a long disc costs no room.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/TestUtil.h"

namespace corvane {

namespace testutil {

struct TocTrack {
  int32_t start;  // block address of INDEX 01
  bool data = false;
};

class TocDisc {
 public:
  // Track 1 may start after block 0; the blocks before it are its pregap (INDEX 00).
  TocDisc(const std::vector<TocTrack>& tracks, int32_t leadout);
  ~TocDisc();
  TocDisc(const TocDisc&) = delete;
  TocDisc& operator=(const TocDisc&) = delete;

  char Letter() const { return letter_; }
  const std::vector<TocTrack>& Tracks() const { return tracks_; }
  int32_t Leadout() const { return leadout_; }
  // The SCSI target id the image answers at on host adapter 0.
  uint8_t TargetId() const;

 private:
  TempDir dir_;
  std::vector<TocTrack> tracks_;
  int32_t leadout_;
  char letter_ = 0;
};

// mm:ss:ff of a block address in a CUE sheet (block 0 at 00:00:00).
std::string CueTime(int32_t lba);

}  // namespace testutil

}  // namespace corvane
