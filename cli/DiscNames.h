// The names a whole-disc rip gives its files and tags: the database entry's where it has
// them, the disc's CD-Text where it has not, and "Unknown Artist", "Unknown Album",
// "Track NN" where neither says anything.
#pragma once

#include <map>
#include <string>

#include "cli/DiscLayout.h"
#include "cli/DiscLookup.h"

namespace corvane {

namespace cli {

struct TrackName {
  std::string title, artist;
};

struct DiscNames {
  // Where the names came from: the database entry, the CD-Text, or neither.
  enum class Source { Database, CdText, None };
  Source source = Source::None;
  std::string artist, album, year, genre;
  std::map<int, TrackName> tracks;  // by track number; 0 the hidden track

  // Every name for the tracks of `disc`, from `entry` first.
  static DiscNames Choose(const LookupResult& entry, const DiscLayout& disc);
  const TrackName& Track(int number) const { return tracks.at(number); }
};

// The title of a track nothing names: "Track 03".
std::string NumberedTitle(int number);

// "database", "cd-text" or "none", for JSON and the log.
const char* SourceWord(DiscNames::Source source);

}  // namespace cli

}  // namespace corvane
