// The tag texts of a rip, as the options give them. The track number, when not given, is
// the ripped track's own: "n", and "n/N" in formats whose tags carry the disc's count (MP3's
// ID3 tags; FormatSettings::trackOfTracks).
#pragma once

#include <cstdint>
#include <string>

#include "cli/Args.h"
#include "corvane/OutputFormats.h"
#include "corvane/cCorvane.h"

namespace corvane {

namespace cli {

struct RipTags {
  std::string artist, album, title, year, genre, comment;
  std::string trackNumber;  // empty: the track's own

  static RipTags From(const Args& args);
  // Puts the texts into the control for track `track` of `tracks` ripped to `format`.
  void Apply(corvane::cCorvane& control, int32_t track, int32_t tracks,
             const corvane::OutputFormat& format) const;
};

}  // namespace cli

}  // namespace corvane
