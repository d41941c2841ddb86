/*
 * Turns the disc record and its progress into text on standard error, keeping one redrawn bar line
 * apart from the lasting messages. Progress writes the bar without a newline and sets barShown_;
 * Say erases that line before its message, so text printed here by another way would run into the
 * bar. TrackStart and TrackEnd call the base class first, which keeps the states that Oldest and
 * Share read. Quiet leaves the failures and, in the summary, the ripped tracks that are
 * unverified.
 */
#include "cli/DiscTerminal.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "cli/Values.h"

namespace corvane {

namespace cli {

namespace {

using Result = TrackRecord::Result;
using Outcome = LookupResult::Outcome;

// Cells between the brackets, so each stands for 5%.
constexpr int kBarWidth = 20;
constexpr char kPrefix[] = "corvane rip-disc: ";

std::string Bar(double share) {
  // A share of 0.37 is 7.4 cells and fills 7; from 0.975 the bar already looks full. The clamp
  // keeps the fill between the brackets, since a share above 1 would write past the string.
  const int filled = int(std::lround(std::clamp(share, 0.0, 1.0) * kBarWidth));
  std::string bar(size_t(kBarWidth) + 2, ' ');
  bar.front() = '[';
  bar.back() = ']';
  std::fill_n(bar.begin() + 1, filled, '#');
  return bar;
}

std::string Clock(double seconds) {
  // Rounded before it is split, so 59.6 gives "1:00" and not "0:60". 3725 gives "1:02:05", and a
  // negative time counts as 0.
  const long whole = std::lround(std::max(seconds, 0.0));
  char text[32];
  if (whole >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
  return text;
}

// "Artist - Album" of the names, and where they came from.
std::string NamesLine(const DiscRecord& disc) {
  // A found entry returns its line at once. The other outcomes only set `why`, and the ending then
  // depends on whether the names came from CD-Text or are the placeholders.
  const LookupResult& lookup = disc.lookup;
  const DiscNames& names = disc.names;
  std::string why;
  switch (lookup.outcome) {
    case Outcome::Found:
      return "names from the database entry " + lookup.category + "/" + lookup.discId + ": " +
             names.artist + " - " + names.album;
    case Outcome::NoEntry:
      why = "the database has no entry for disc " + disc.discId;
      break;
    case Outcome::Failed:
      why = "the lookup failed (" + lookup.reason + ")";
      break;
    case Outcome::Skipped:
      why = "no lookup (--no-lookup)";
      break;
  }
  if (names.source == DiscNames::Source::CdText)
    return why + "; names from the disc's CD-Text: " + names.artist + " - " + names.album;
  return why + " and the disc has no CD-Text: the files are named Unknown Artist, Unknown "
               "Album and Track NN";
}

}  // namespace

// Asked once: when standard error is a file or a pipe, Progress draws nothing and barShown_ stays
// false, so no escape codes are written there.
DiscTerminal::DiscTerminal(const DiscRecord& disc, bool quiet)
    : DiscReport(disc), quiet_(quiet), terminal_(isatty(STDERR_FILENO) != 0) {}

void DiscTerminal::Say(const std::string& text) {
  // The carriage return goes back to the start of the bar's line and the escape code erases to its
  // end, so a message shorter than the bar leaves no remains.
  std::fprintf(stderr, "%s%s\n", barShown_ ? "\r\033[K" : "", text.c_str());
  barShown_ = false;
}

void DiscTerminal::Begin() {
  if (quiet_) return;
  size_t audio = disc_.tracks.size() - disc_.With(Result::Data).size();
  // kPrefix is a char array, so one side of the first + has to be a std::string.
  Say(kPrefix + std::string("drive ") + disc_.drive + " " + disc_.driveName + ", disc " +
      disc_.discId + ": " + std::to_string(audio) + " track" + (audio == 1 ? "" : "s") +
      " to rip, " + Clock(disc_.AudioSeconds()) + " of audio");
  Say(kPrefix + NamesLine(disc_));
  for (const TrackRecord* track : disc_.With(Result::Data))
    Say(kPrefix + std::string("track ") + std::to_string(track->number) +
        " is a data track: skipped");
  if (disc_.readOffset != 0 || disc_.verify) {
    std::string how = kPrefix;
    // to_string writes the minus itself, so only a positive offset needs a sign: 6 shows as "+6",
    // -12 as "-12". The semicolon appears only when the verify text follows.
    if (disc_.readOffset != 0)
      how.append("read offset correction ")
          .append(disc_.readOffset > 0 ? "+" : "")
          .append(std::to_string(disc_.readOffset))
          .append(" samples")
          .append(disc_.verify ? "; " : "");
    if (disc_.verify) how.append("every track is read twice and compared (--verify)");
    Say(how);
  }
  // Track 0 heads the list when the hidden track is already being ripped, and the hint about
  // --htoa would then be pointless.
  const bool htoa = !disc_.tracks.empty() && disc_.tracks.front().number == 0;
  if (disc_.layout.hidden > 0 && !htoa)
    Say(kPrefix + std::string("the disc has a hidden track of ") +
        FramesMsf(disc_.layout.hidden) + " before track 1; --htoa rips it as track 0");
}

void DiscTerminal::TrackStart(const TrackRecord& track) {
  DiscReport::TrackStart(track);
  if (!quiet_) Say("  track " + std::to_string(track.number) + " -> " + track.path);
}

void DiscTerminal::Progress(const TrackRecord& track, const Where& where) {
  if (quiet_ || !terminal_) return;
  // With tracks encoded at once, the bar is the one the rest waits for: the first unfinished.
  const TrackRecord* oldest = Oldest();
  // An event of track 5 while track 3 is unfinished draws track 3's share; the disc's share, speed
  // and time left still come from the event. The fraction is cut off, so 0.996 shows 99 and 100
  // appears only at a full share.
  const int percent = oldest && oldest != &track ? int(Share(*oldest) * 100) : where.percent;
  // Padded to three digits, as in "   5%", "  42%" and " 100%", so that the disc's bar does not
  // shift as the number grows.
  std::string line = "\r  " + Bar(percent / 100.0) +
                     std::string(percent < 10    ? "   "
                                 : percent < 100 ? "  "
                                                 : " ") +
                     std::to_string(percent) + "%  disc " + Bar(where.discShare) + " " +
                     std::to_string(int(where.discShare * 100)) + "%";
  // Speed is 0 until it can be told, and the time left is then omitted with it.
  if (where.speed > 0) {
    char speed[64];
    std::snprintf(speed, sizeof speed, "  %.1fx  %s left", where.speed,
                  Clock(where.secondsLeft).c_str());
    line += speed;
  }
  // The new line may be shorter than the old, as when "1:00:00 left" becomes "59:59 left"; erasing
  // to the end removes the leftover characters.
  std::fputs((line + "\033[K").c_str(), stderr);
  barShown_ = true;
}

void DiscTerminal::TrackEnd(const TrackRecord& track) {
  DiscReport::TrackEnd(track);
  if (track.result == Result::Ripped) {
    if (!quiet_)
      Say("  track " + std::to_string(track.number) + " ripped: " +
          FramesMinSec(track.sectors) + " of audio" +
          (track.retries ? ", " + std::to_string(track.retries) + " read retries" : ""));
  } else if (track.result == Result::Failed) {
    // The one branch that ignores quiet_. A number of 0 means there is none to show.
    Say(kPrefix + std::string("track ") + std::to_string(track.number) + " failed: " +
        track.error + (track.errorNumber ? " (error " + std::to_string(track.errorNumber) + ")" : ""));
  } else if (!quiet_) {
    Say(kPrefix + std::string("track ") + std::to_string(track.number) + " stopped" +
        (track.error.empty() ? "" : "; " + track.error));
  }
}

void DiscTerminal::Summary(const std::string& playlist, const std::string& cue,
                           const std::string& log) {
  const auto failed = disc_.With(Result::Failed);
  const size_t audio = disc_.tracks.size() - disc_.With(Result::Data).size();
  const double taken = disc_.secondsTaken;
  if (!quiet_) {
    char speed[32] = "";
    // The guard avoids dividing by zero and leaves the text empty. 3600 seconds of audio in 300
    // gives " (12.0x)".
    if (taken > 0) std::snprintf(speed, sizeof speed, " (%.1fx)", disc_.RippedSeconds() / taken);
    Say(kPrefix + std::to_string(disc_.With(Result::Ripped).size()) + " of " +
        std::to_string(audio) + " tracks ripped, " + Clock(disc_.RippedSeconds()) +
        " of audio in " + Clock(taken) + speed + ", " + std::to_string(disc_.ReadErrors()) +
        " read error" + (disc_.ReadErrors() == 1 ? "" : "s") + ", " +
        std::to_string(disc_.Retries()) + " read retries");
    if (auto data = disc_.With(Result::Data); !data.empty())
      Say(kPrefix + std::string("skipped: data track ") + NumberList(data));
  }
  if (!failed.empty()) Say(kPrefix + std::string("failed: track ") + NumberList(failed));
  for (const TrackRecord* track : disc_.With(Result::Ripped)) {
    // Quiet still names a ripped track that is unverified, as the failure lines do not cover it.
    if (quiet_ && !track->Unverified()) continue;
    std::string line = kPrefix;
    line.append("track ").append(std::to_string(track->number)).append(": CRC32 ");
    line.append(Hex8(track->checksums.CRC32)).append(", ").append(MarkText(track->accurateRip));
    if (track->testAndCopy.Tested)
      line.append(", test and copy: ").append(TestAndCopyText(track->testAndCopy));
    Say(line);
  }
  if (quiet_) return;
  Say(kPrefix + AccurateRipSummary(disc_));
  std::string files;
  // The first pair is spelled out so that the list's type can be deduced from it. An empty path is
  // a file that was not written and is passed over.
  for (auto [what, path] : {std::pair{"playlist", playlist}, {"cue sheet", cue}, {"log", log}})
    if (!path.empty()) files += std::string(files.empty() ? "" : ", ") + what + " " + path;
  if (!files.empty()) Say(kPrefix + files);
}

}  // namespace cli

}  // namespace corvane
