// The disc's tracks as the lookup reads them: start and end of each in MSF form (the
// drive's own minutes, seconds and frames, two-second lead-in included) and as block
// addresses.
#pragma once

#include <array>
#include <cstdint>

namespace corvane {

struct TOCEntry {
  uint8_t TrackNumber = 0;  // position in the table + 1
  bool IsAudio = false;     // the descriptor's data-track bit is clear
  uint8_t StartM = 0, StartS = 0, StartF = 0;
  int32_t StartLBA = 0;
  // The start of the next descriptor: the next track's, or the lead-out's for the last.
  uint8_t EndM = 0, EndS = 0, EndF = 0;
  int32_t EndLBA = 0;
};

struct TOCTable {
  static constexpr size_t kMaxTracks = 99;
  // The disc's last track number as the drive reported it, never more than the entries
  // its reply fills: entries 0 to TrackCount - 1. 0: no disc, or a drive not ready.
  uint8_t TrackCount = 0;
  std::array<TOCEntry, kMaxTracks> Entries{};
};

}  // namespace corvane
