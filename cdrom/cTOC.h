// A disc's table of contents: entries 1 to N the tracks, entry N + 1 the lead-out.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "cdrom/cTOCTrack.h"

namespace corvane {

class cTOC {
 public:
  // Discards the entries and makes `count` zeroed ones.
  void TrackCount(int32_t count);
  int32_t TrackCount() const { return int32_t(tracks_.size()); }
  // Files a descriptor by its track number byte; 0xAA (lead-out) goes into the last entry.
  // A descriptor with no entry to go into is dropped.
  void AddDescriptor(const uint8_t descriptor[8]);
  // Entry `NumTrack` (1-based); nullptr outside 1 to TrackCount.
  const cTOCTrack* Track(int32_t NumTrack) const;
  // Whether the disc holds track `NumTrack`: an entry before the lead-out that a
  // descriptor of that track filled. A disc that starts at track 2 holds no track 1,
  // though its table has an entry 1.
  bool HoldsTrack(int32_t NumTrack) const;
  // Whether a disc can have this table: a track at least and a lead-out, at addresses a
  // disc has (00:00:00 to 100:00:00), each after the one before.
  // What a drive sends is not always so, and every length is taken from these addresses.
  bool Plausible() const;

 private:
  std::vector<cTOCTrack> tracks_;
};

using cTOCRef = std::shared_ptr<cTOC>;

}  // namespace corvane
