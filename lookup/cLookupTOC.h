// The table of contents one lookup works from: the drive's READ TOC reply in MSF form, read
// once, so that the disc ID, the query command and the parse of the entry all describe the
// same disc even when it is changed meanwhile. A reply is used only when its last track
// number is 1 to 99 and every descriptor up to the lead-out lies within the bytes the drive
// sent; any other reply, and a read that failed, count as an empty drive.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "drivectl/mdlMMC.h"

namespace corvane {

class cLookupTOC {
 public:
  // An empty drive.
  cLookupTOC() = default;
  // Reads the disc in DriveID (a drive ID of the drive control stack). With waitReady, a
  // drive that is becoming ready is given the bounded wait of TestUnitReadyRetry first.
  // Blocks the calling thread for the commands' time.
  static cLookupTOC Read(const std::string& DriveID, bool waitReady);
  // From `size` bytes of a reply (what the drive filled of its buffer).
  static cLookupTOC FromReply(const uint8_t* reply, size_t size);

  // The number of tracks; 0 for an empty drive.
  uint8_t Tracks() const { return tracks_; }
  // The CDDB disc ID, 8 upper-case hexadecimal digits; "00000000" for an empty drive.
  std::string DiscID() const;
  // What follows "cddb query ": the disc ID, the track count, each track's frame offset
  // (lead-in included) and the disc's length in seconds, separated by single spaces.
  // Empty for an empty drive.
  std::string QueryArguments() const;

 private:
  // Frames of descriptor i's address: minutes, seconds and frames as the drive gave them.
  int32_t Frames(size_t i) const;

  std::array<uint8_t, kTOCReplyBytes> reply_{};
  uint8_t tracks_ = 0;
};

}  // namespace corvane
