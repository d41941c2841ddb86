// What a disc holds and says of itself, read once through the ripper control's public
// members: its tracks with their starts, lengths, pregaps and ISRCs, the lead-out, the
// catalogue number, the hidden track before track 1, and the CD-Text.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "corvane/cCorvane.h"

namespace corvane {

namespace cli {

// The kinds of CD-Text, in pack order: their key in JSON and their name in text.
struct TextKind {
  corvane::eCDTextKind kind;
  const char* key;    // "title"
  const char* label;  // "title"
  bool perTrack;      // tracks have it too, not only the disc
};
constexpr size_t kTextKinds = 8;
extern const std::array<TextKind, kTextKinds> kTextKindRows;
using Texts = std::array<std::string, kTextKinds>;  // by kTextKindRows' order
constexpr size_t kTitle = 0, kPerformer = 1, kGenre = 7;

struct TrackLayout {
  int32_t number = 0;
  bool audio = true;
  int32_t start = 0;    // block of its INDEX 01
  int32_t sectors = 0;  // to the next entry's start
  // Frames from its INDEX 00 to its INDEX 01; nothing when the sub-channel cannot be read.
  std::optional<int32_t> pregap;
  std::string isrc;
  Texts text;
};

struct DiscLayout {
  std::vector<TrackLayout> tracks;  // those the disc holds, in order
  int32_t leadout = 0;
  std::string catalog;
  int32_t hidden = 0;  // frames of the hidden track before track 1; 0: none
  Texts text;          // the disc's CD-Text
  bool textReadable = true;  // false: the drive refused to read CD-Text

  // Reads the selected drive's disc; a Failure (NoDisc, naming `drive`) without one.
  static DiscLayout Read(corvane::cCorvane& control, const std::string& drive);
  // The track numbered `number`; nullptr when the disc has none.
  const TrackLayout* Track(int32_t number) const;
  // Whether the CD-Text names the album or any track.
  bool HasText() const;
  int32_t FirstNumber() const { return tracks.empty() ? 0 : tracks.front().number; }
  int32_t LastNumber() const { return tracks.empty() ? 0 : tracks.back().number; }
};

// Frames as the disc's time: "MM:SS:FF".
std::string FramesMsf(int32_t frames);
// Frames as minutes and seconds: "MM:SS".
std::string FramesMinSec(int32_t frames);

}  // namespace cli

}  // namespace corvane
