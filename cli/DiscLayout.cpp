/*
 * Reads a disc's table and texts into a DiscLayout and prints frame counts as times. In Read, an
 * error in a track's type, start or length, or in the lead-out, ends in Fail. The pregaps, ISRCs,
 * catalogue number, hidden track and CD-Text go through Optional instead, so a drive that cannot
 * answer just leaves them unset. The other functions work on values already read and do not ask
 * the drive.
 */
#include "cli/DiscLayout.h"

#include <algorithm>
#include <cstdio>

#include "cli/Failure.h"
#include "cli/FileNames.h"
#include "corvane/CdAudio.h"

namespace corvane {

namespace cli {

// kTitle, kPerformer and kGenre are positions in this table and each Texts array follows its
// order, so moving a row means changing those constants too.
const std::array<TextKind, kTextKinds> kTextKindRows = {{
    {corvane::CDTEXT_TITLE, "title", "title", true},
    {corvane::CDTEXT_PERFORMER, "performer", "performer", true},
    {corvane::CDTEXT_SONGWRITER, "songwriter", "songwriter", true},
    {corvane::CDTEXT_COMPOSER, "composer", "composer", true},
    {corvane::CDTEXT_ARRANGER, "arranger", "arranger", true},
    {corvane::CDTEXT_MESSAGE, "message", "message", true},
    {corvane::CDTEXT_DISC_ID, "disc_id", "disc ID", false},
    {corvane::CDTEXT_GENRE, "genre", "genre", false},
}};

namespace {

// A query the drive may not answer (an old drive and the sub-channel): nothing then.
template <typename Query>
auto Optional(Query query) -> std::optional<decltype(query())> {
  // Only corvane::Error counts as no answer; other exceptions pass through.
  try {
    return query();
  } catch (const corvane::Error&) {
    return std::nullopt;
  }
}

}  // namespace

DiscLayout DiscLayout::Read(corvane::cCorvane& control, const std::string& drive) {
  DiscLayout disc;
  const int32_t count = control.TrackCount();
  if (count <= 0) Fail(Fault::NoDisc, {drive});
  try {
    for (int32_t i = 1; i <= count; ++i) {
      TrackLayout track;
      track.number = i;
      try {
        track.audio = control.TrackType(i) == 1;
      } catch (const corvane::Error& e) {
        // An entry no descriptor filled (track 1 of a disc that starts at track 2).
        if (e.Number() == corvane::ERR_NO_SUCH_TRACK) continue;
        // Goes to the outer catch, which reports no disc with this error's number.
        throw;
      }
      track.start = control.TrackStartLBA(i);
      track.sectors = control.TrackSectors(i);
      track.pregap = Optional([&] { return control.TrackPregap(i); });
      if (track.audio) track.isrc = Optional([&] { return control.TrackISRC(i); }).value_or("");
      disc.tracks.push_back(track);
    }
    // The entry after the last track is the lead-out.
    disc.leadout = control.TrackStartLBA(count + 1);
  } catch (const corvane::Error& e) {
    // The disc went, or its table changed, while it was read.
    Fail(Fault::NoDisc, {drive}, e.Number());
  }
  if (disc.tracks.empty()) Fail(Fault::NoDisc, {drive});
  disc.catalog = Optional([&] { return control.CatalogNumber(); }).value_or("");
  // The hidden track lies before track 1, so a disc whose first entry is data or has a higher
  // number is not asked.
  if (disc.tracks.front().audio && disc.tracks.front().number == 1)
    disc.hidden = Optional([&] { return control.HiddenTrackFrames(); }).value_or(0);
  // Entry 0 of the answer is the disc's text and entry n that of track n. The first refusal ends
  // the loop, and kinds read before it are kept.
  for (size_t k = 0; k < kTextKinds && disc.textReadable; ++k) {
    auto texts = Optional([&] { return control.CDTexts(kTextKindRows[k].kind); });
    if (!texts) {
      disc.textReadable = false;
      break;
    }
    disc.text[k] = Printable((*texts)[0]);
    for (TrackLayout& track : disc.tracks)
      if (size_t(track.number) < texts->size()) track.text[k] = Printable((*texts)[size_t(track.number)]);
  }
  return disc;
}

// Searches by number because a position need not match it: Read leaves out entries the disc lacks.
const TrackLayout* DiscLayout::Track(int32_t number) const {
  for (const TrackLayout& track : tracks)
    if (track.number == number) return &track;
  return nullptr;
}

bool DiscLayout::HasText() const {
  if (!text[kTitle].empty() || !text[kPerformer].empty()) return true;
  return std::any_of(tracks.begin(), tracks.end(),
                     [](const TrackLayout& t) { return !t.text[kTitle].empty(); });
}

std::string FramesMsf(int32_t frames) {
  const corvane::CdMsf msf = corvane::MsfOfFrames(std::max(frames, 0));
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", msf.minutes, msf.seconds, msf.frames);
  return text;
}

// Part seconds are dropped: 299 frames at 75 a second give 00:03. A negative count prints as
// 00:00.
std::string FramesMinSec(int32_t frames) {
  int32_t seconds = std::max(frames, 0) / corvane::kCdFramesPerSecond;
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d", seconds / 60, seconds % 60);
  return text;
}

}  // namespace cli

}  // namespace corvane
