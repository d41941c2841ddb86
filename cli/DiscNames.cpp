#include "cli/DiscNames.h"

#include <cstdio>

#include "cli/FileNames.h"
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
  // A compilation's entry names each track's artist in its title, "Artist / Title", under
  // a disc artist of "Various" (the database's convention).
  const bool compilation = found && CaseFolded(db.artist).rfind("various", 0) == 0;
  for (size_t i = 0; i < disc.tracks.size(); ++i) {
    const TrackLayout& track = disc.tracks[i];
    std::string title = i < db.titles.size() ? db.titles[i] : std::string();
    std::string artist;
    if (const size_t at = title.find(" / "); compilation && at != std::string::npos) {
      artist = title.substr(0, at);
      title = title.substr(at + 3);
    }
    // The disc's CD-Text names a track's own artist where it differs from the disc's; an
    // entry has none but a compilation's.
    const std::string& performer = track.text[kPerformer];
    if (artist.empty() && (!found || performer != disc.text[kPerformer])) artist = performer;
    names.tracks[track.number] = {
        FirstOf(FirstOf(title, track.text[kTitle]), NumberedTitle(track.number)),
        FirstOf(artist, names.artist)};
  }
  names.tracks[0] = {"Hidden Track", names.artist};
  return names;
}

}  // namespace cli

}  // namespace corvane
