#include "cli/DiscNames.h"

#include <cstdio>

#include "cli/Values.h"

namespace corvane {

namespace cli {

namespace {

const std::string& FirstOf(const std::string& a, const std::string& b) {
  return a.empty() ? b : a;
}

}  // namespace

std::string NumberedTitle(int number) {
  char text[32];
  std::snprintf(text, sizeof text, "Track %02d", number);
  return text;
}

const char* SourceWord(DiscNames::Source source) {
  switch (source) {
    case DiscNames::Source::Database:
      return "database";
    case DiscNames::Source::CdText:
      return "cd-text";
    case DiscNames::Source::None:
      break;
  }
  return "none";
}

DiscNames DiscNames::Choose(const LookupResult& entry, const DiscLayout& disc) {
  DiscNames names;
  const bool found = entry.outcome == LookupResult::Outcome::Found;
  const LookupResult none;
  const LookupResult& db = found ? entry : none;
  names.source = found ? Source::Database : disc.HasText() ? Source::CdText : Source::None;
  names.artist = FirstOf(FirstOf(db.artist, disc.text[kPerformer]), "Unknown Artist");
  names.album = FirstOf(FirstOf(db.album, disc.text[kTitle]), "Unknown Album");
  // A date the tags cannot hold is no year.
  names.year = CheckYear(db.year).empty() ? db.year : "";
  names.genre = FirstOf(db.genre, disc.text[kGenre]);
  for (size_t i = 0; i < disc.tracks.size(); ++i) {
    const TrackLayout& track = disc.tracks[i];
    const std::string& title = i < db.titles.size() ? db.titles[i] : std::string();
    names.tracks[track.number] = {FirstOf(FirstOf(title, track.text[kTitle]), NumberedTitle(track.number)),
                                  FirstOf(found ? db.artist : track.text[kPerformer], names.artist)};
  }
  names.tracks[0] = {"Hidden Track", names.artist};
  return names;
}

}  // namespace cli

}  // namespace corvane
