/*
 * Builds the playlist, cue sheet and log of a rip as strings from a DiscRecord, without writing a
 * file or changing the record. The helpers at the top make free text fit formats of one line per
 * item and find ripped tracks. The playlist and the cue sheet cover ripped tracks alone, while the
 * log gives every track in the record with its result.
 */
#include "cli/DiscFiles.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "cli/LogSeal.h"
#include "cli/Values.h"

namespace corvane {

namespace cli {

namespace {

using Result = TrackRecord::Result;

// Cuts the result at 511 characters, as snprintf keeps the last byte of the buffer for the end
// mark. Titles and paths, whose length has no bound here, are therefore joined on outside it.
std::string Printed(const char* form, auto... values) {
  char line[512];
  std::snprintf(line, sizeof line, form, values...);
  return line;
}

// A text on one line of a cue sheet, in its quotes: the sheet has no way to escape either.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    // The cast matters where char is signed: the bytes of a UTF-8 letter would be negative there
    // and be dropped as control characters.
    if (static_cast<unsigned char>(c) < 0x20) continue;
    out += c == '"' ? '\'' : c;
  }
  return out + "\"";
}

// Each control character becomes one blank, so a line break inside a title cannot start a new line
// in the playlist or the log.
std::string OneLine(const std::string& text) {
  std::string out;
  for (char c : text) out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
  return out;
}

const char* CueFileType(const std::string& format) {
  return format == "mp3" ? "MP3" : "WAVE";
}

// Gives nullptr both for a number the record lacks and for a track that is there but was not
// ripped. The pointer leads into disc.tracks, so it holds only as long as that list is left alone.
const TrackRecord* Ripped(const DiscRecord& disc, int32_t number) {
  for (const TrackRecord& track : disc.tracks)
    if (track.number == number && track.result == Result::Ripped) return &track;
  return nullptr;
}

// Rounds before it splits, so 59.6 s becomes 60 and prints as 1:00, not as 0:60.
std::string Clock(double seconds) {
  long whole = std::lround(seconds);
  return Printed("%ld:%02ld", whole / 60, whole % 60);
}

}  // namespace

std::string PlaylistText(const DiscRecord& disc) {
  std::string out = "#EXTM3U\n";
  for (const TrackRecord& track : disc.tracks) {
    if (track.result != Result::Ripped) continue;
    out += Printed("#EXTINF:%ld,", std::lround(track.AudioSeconds())) +
           OneLine(track.artist + " - " + track.title) + "\n" + track.relative + "\n";
  }
  return out;
}

std::string CueSheetText(const DiscRecord& disc) {
  const DiscNames& names = disc.names;
  std::string out;
  if (!names.genre.empty()) out += "REM GENRE " + Quoted(names.genre) + "\n";
  // Keeps the first four characters, so a fuller date such as 1994-05-02 comes out as 1994.
  if (!names.year.empty()) out += "REM DATE " + names.year.substr(0, 4) + "\n";
  out += "REM DISCID " + disc.discId + "\n";
  out += "REM COMMENT " + Quoted("corvane " + disc.version) + "\n";
  if (!disc.layout.catalog.empty()) out += "CATALOG " + disc.layout.catalog + "\n";
  out += "PERFORMER " + Quoted(names.artist) + "\nTITLE " + Quoted(names.album) + "\n";

  // Stays 0 until the first TRACK line is written. That line keeps the track's number on the disc
  // and later ones count on from it: with tracks 3, 5 and 6 ripped, the sheet has 03, 04 and 05.
  int cueNumber = 0;
  // The file written last, whose end holds the next track's pregap if that follows on the
  // disc; nullptr when the track before is not among the files.
  const TrackRecord* previous = nullptr;
  const TrackRecord* hidden = Ripped(disc, 0);
  // Track 0 gets no TRACK entry of its own. Its file is named only when track 1 was ripped too,
  // whose pregap it can then hold.
  if (hidden && Ripped(disc, 1)) {
    out += "FILE " + Quoted(hidden->relative) + " " + CueFileType(disc.format) + "\n";
    previous = hidden;
  }
  for (const TrackRecord& track : disc.tracks) {
    if (track.number == 0 || track.result != Result::Ripped) continue;
    const TrackLayout* layout = disc.layout.Track(track.number);
    // A pregap the drive could not report counts as 0, so the track gets neither an INDEX 00 nor a
    // PREGAP.
    const int32_t pregap = layout && layout->pregap ? *layout->pregap : 0;
    // The file before holds the pregap only if it is the track numbered one lower and is at least
    // as long as the pregap. With tracks 3 and 5 ripped and 4 failed, track 5 does not pass, and
    // its pregap goes out as PREGAP.
    const bool held = previous && previous->number == track.number - 1 && pregap > 0 &&
                      pregap <= previous->sectors;
    const std::string file =
        "FILE " + Quoted(track.relative) + " " + CueFileType(disc.format) + "\n";
    if (!held) out += file;
    out += Printed("  TRACK %02d AUDIO\n", cueNumber == 0 ? track.number : cueNumber + 1);
    cueNumber = cueNumber == 0 ? track.number : cueNumber + 1;
    out += "    TITLE " + Quoted(track.title) + "\n";
    if (track.artist != names.artist) out += "    PERFORMER " + Quoted(track.artist) + "\n";
    if (!track.isrc.empty()) out += "    ISRC " + track.isrc + "\n";
    if (held) {
      // The FILE line has to follow INDEX 00 here: that index points into the file before, INDEX
      // 01 into the new one. With 15000 sectors in the file before and a pregap of 150, INDEX 00
      // stands at frame 14850.
      out += "    INDEX 00 " + FramesMsf(previous->sectors - pregap) + "\n" + file;
    } else if (pregap > 0) {
      out += "    PREGAP " + FramesMsf(pregap) + "\n";
    }
    out += "    INDEX 01 00:00:00\n";
    // Tracks left out of the sheet do not get this far, so previous stays at the last file
    // written, and the number test above notices the gap.
    previous = &track;
  }
  return out;
}

std::string LogText(const DiscRecord& disc) {
  const DiscLayout& layout = disc.layout;
  const DiscNames& names = disc.names;
  const LookupResult& lookup = disc.lookup;
  std::string out = "corvane " + disc.version + ": rip-disc\n";
  // The moment the text is made, shown in local time with its offset from UTC.
  std::time_t now = std::time(nullptr);
  char date[64];
  std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S %z", std::localtime(&now));
  out += std::string("Written:      ") + date + "\n";
  out += "Drive:        " + disc.drive + " " + disc.driveName + "\n";
  out += "Disc ID:      " + disc.discId + "\n";
  if (!layout.catalog.empty()) out += "Catalogue:    " + layout.catalog + "\n";
  out += std::string("Lookup:       ") + OutcomeWord(lookup.outcome);
  if (lookup.outcome == LookupResult::Outcome::Found)
    out += " (" + lookup.category + " " + lookup.discId + ")";
  if (!lookup.reason.empty()) out += ": " + lookup.reason;
  out += std::string("\nNames from:   ") + SourceWord(names.source) + "\n";
  out += "Artist:       " + names.artist + "\nAlbum:        " + names.album + "\n";
  if (!names.year.empty()) out += "Year:         " + names.year + "\n";
  if (!names.genre.empty()) out += "Genre:        " + names.genre + "\n";
  out += Printed("Read offset:  %+d samples\n", disc.readOffset);
  out += disc.verify ? Printed(
                           "Test and copy: on, a stretch that differs read again up to %d "
                           "times\n",
                           disc.verifyRetries)
                     : std::string("Test and copy: off\n");
  const AccurateRipLookup& accurateRip = disc.accurateRip;
  out.append("AccurateRip:  ").append(LookupWord(accurateRip.outcome));
  if (accurateRip.outcome == AccurateRipLookup::Outcome::Found)
    out.append(
        Printed(", %zu pressing%s", accurateRip.pressings, accurateRip.pressings == 1 ? "" : "s"));
  if (!accurateRip.reason.empty()) out.append(": ").append(OneLine(accurateRip.reason));
  if (!accurateRip.url.empty()) out.append(" (").append(OneLine(accurateRip.url)).append(")");
  out.append("\n");

  out += "\nTable of contents\n track  type     start  sectors  length    pregap  ISRC\n";
  for (const TrackLayout& t : layout.tracks) {
    // The strings behind the c_str() calls live until the whole statement is done, so Printed can
    // still read them. A pregap that is not known prints as "?", which keeps it apart from one of
    // zero. An empty ISRC leaves blanks at the end, and the loop below cuts them.
    std::string line = Printed("%6d  %-5s %8d %8d   %s  %8s  %s", t.number,
                               t.audio ? "audio" : "data", t.start, t.sectors,
                               FramesMinSec(t.sectors).c_str(),
                               t.pregap ? FramesMsf(*t.pregap).c_str() : "?", t.isrc.c_str());
    while (line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
  out += Printed(" lead-out %12d\n", layout.leadout);
  if (layout.hidden > 0)
    out += "Hidden track: " + FramesMsf(layout.hidden) + " before track 1\n";

  out += "\nSettings\n";
  for (const std::string& setting : disc.settings) out += "  " + setting + "\n";

  out += "\nTracks\n";
  for (const TrackRecord& track : disc.tracks) {
    out += Printed("%3d  ", track.number) + (track.path.empty() ? "-" : track.path) + "\n";
    out += "     length " + FramesMinSec(track.sectors) + Printed(" (%d sectors), ", track.sectors) +
           ResultWord(track.result) + Printed(", read retries %d", track.retries);
    // Stopped and data tracks show no time.
    if (track.result == Result::Ripped || track.result == Result::Failed)
      out += Printed(", %.1f s", track.secondsTaken);
    out += "\n";
    if (!track.title.empty()) out += "     " + OneLine(track.artist + " - " + track.title) + "\n";
    // The test and copy lines sit inside this check, so a track without valid checksums shows
    // neither.
    if (const corvane::TrackChecksums& sums = track.checksums; sums.Valid) {
      out.append("     CRC32 ").append(Hex8(sums.CRC32));
      out.append(", without silence ").append(Hex8(sums.CRC32NoSilence)).append("\n");
      if (const corvane::TestAndCopyResult& t = track.testAndCopy; t.Tested) {
        out.append("     test CRC32 ").append(Hex8(t.TestCRC32));
        out.append(", copy CRC32 ").append(Hex8(t.CopyCRC32)).append(": ");
        out.append(TestAndCopyText(t)).append("\n");
      }
      out.append("     AccurateRip v1 ").append(Hex8(sums.AccurateRipV1));
      out.append(", v2 ").append(Hex8(sums.AccurateRipV2)).append(": ");
      out.append(MarkText(track.accurateRip)).append("\n");
    }
    if (!track.error.empty())
      out += "     error" + (track.errorNumber ? Printed(" %d", track.errorNumber) : "") + ": " +
             OneLine(track.error) + "\n";
  }

  const auto failed = disc.With(Result::Failed);
  out += "\nSummary\n";
  // Data tracks are taken off the total: 12 tracks, one of them data, with 10 ripped read "10 of
  // 11".
  out += Printed("  %zu of %zu audio tracks ripped, ", disc.With(Result::Ripped).size(),
                 disc.tracks.size() - disc.With(Result::Data).size()) +
         Clock(disc.RippedSeconds()) + " of audio in " + Clock(disc.secondsTaken) +
         Printed(", %d read errors, %d read retries\n", disc.ReadErrors(), disc.Retries());
  if (!failed.empty()) out += "  failed: track " + NumberList(failed) + "\n";
  if (auto data = disc.With(Result::Data); !data.empty())
    out += "  skipped: data track " + NumberList(data) + "\n";
  if (disc.stopped) out += "  stopped before the end\n";
  // With nothing ripped there is nothing to compare, so the AccurateRip and the test and copy
  // lines are both left out.
  if (!disc.With(Result::Ripped).empty()) {
    out.append("  ").append(AccurateRipSummary(disc)).append("\n");
    if (disc.verify) {
      const auto unverified = disc.Unverified();
      if (unverified.empty())
        out.append("  test and copy: every track read the same twice\n");
      else
        out.append("  test and copy: sectors never read the same twice in track ")
            .append(NumberList(unverified))
            .append("\n");
    }
  }
  // Sealing comes last, since a line added afterwards would not be covered by the hash.
  return Sealed(out);
}

}  // namespace cli

}  // namespace corvane
