// What the AccurateRip database needs and gives, apart from fetching: a disc's identity from
// its table of contents, where a track lies for the checksums, the database file's records,
// and a track's verdict against them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cdrom/cTOC.h"
#include "corvane/SecureRip.h"
#include "corvane/cAccurateRip.h"

namespace corvane {

namespace mdlAccurateRip {

// The identity of a disc whose tracks start at these blocks (track 1 first) and whose
// lead-out starts at `leadout`.
AccurateRipDiscID DiscID(const std::vector<int32_t>& starts, int32_t leadout);
// The same from the table: every track it holds, data tracks too.
AccurateRipDiscID DiscID(const cTOC& toc);

// Whether track `track` is the disc's first track and whether it is its last audio track:
// the checksums leave out the ends of those.
struct Place {
  bool first = false;
  bool last = false;
};
Place PlaceOf(const cTOC& toc, int32_t track);

// The records of a database file fetched for `disc`. corvane::Error ERR_ACCURATERIP_FILE
// when the bytes are not records of that disc (cut short, a record of another disc or
// track count, no tracks), ERR_ACCURATERIP_TOO_LARGE above cAccurateRip::kMaxFileBytes.
std::vector<AccurateRipPressing> Parse(const uint8_t* data, size_t size,
                                       const AccurateRipDiscID& disc);

// What the records say of track `track` (from 1) ripped with checksums v1 and v2.
AccurateRipVerdict Verdict(const std::vector<AccurateRipPressing>& pressings, int32_t track,
                           uint32_t v1, uint32_t v2);

}  // namespace mdlAccurateRip

}  // namespace corvane
