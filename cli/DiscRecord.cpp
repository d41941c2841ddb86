/*
 * Answers questions about a rip from its track records and words the results for people and for
 * JSON. The counting methods keep no totals of their own: they walk `tracks` on each call, mostly
 * through With, and so reflect the results as they stand at that moment. The text functions build
 * on those lists, with AccurateRipSummary combining the lookup's outcome with the marks of the
 * single tracks.
 */
#include "cli/DiscRecord.h"

#include <algorithm>

#include "cli/Failure.h"
#include "corvane/ErrorNumbers.h"

namespace corvane {

namespace cli {

// Data leaves the switch for the last return, so a new result without a case of its own would be
// told as a data track.
const char* ResultWord(TrackRecord::Result result) {
  switch (result) {
    case TrackRecord::Result::Waiting:
      return "not ripped";
    case TrackRecord::Result::Ripped:
      return "ripped";
    case TrackRecord::Result::Failed:
      return "failed";
    case TrackRecord::Result::Stopped:
      return "stopped";
    case TrackRecord::Result::Data:
      break;
  }
  return "data track, skipped";
}

// Puts " and " before the last number and commas between the others: two tracks give "1 and 3",
// one gives "1", none gives "".
std::string NumberList(const std::vector<const TrackRecord*>& tracks) {
  std::string out;
  for (size_t i = 0; i < tracks.size(); ++i)
    out += (i == 0 ? "" : i + 1 == tracks.size() ? " and " : ", ") +
           std::to_string(tracks[i]->number);
  return out;
}

// The pointers lead into `tracks` and keep its order; they are valid only until that vector is
// refilled or grows, as when Plan runs again.
std::vector<const TrackRecord*> DiscRecord::With(TrackRecord::Result result) const {
  std::vector<const TrackRecord*> out;
  for (const TrackRecord& track : tracks)
    if (track.result == result) out.push_back(&track);
  return out;
}

// Waiting, failed and stopped tracks count too, so the total stays the same while the rip moves on
// and can serve as the whole that progress is measured against.
double DiscRecord::AudioSeconds() const {
  double seconds = 0;
  for (const TrackRecord& track : tracks)
    if (track.result != TrackRecord::Result::Data) seconds += track.AudioSeconds();
  return seconds;
}

double DiscRecord::RippedSeconds() const {
  double seconds = 0;
  for (const TrackRecord* track : With(TrackRecord::Result::Ripped)) seconds += track->AudioSeconds();
  return seconds;
}

// Includes the retries of tracks that failed in the end.
int32_t DiscRecord::Retries() const {
  int32_t retries = 0;
  for (const TrackRecord& track : tracks) retries += track.retries;
  return retries;
}

int DiscRecord::ReadErrors() const {
  int errors = 0;
  // The comparison adds 1 or 0, so tracks that failed for another reason, such as in encoding, are
  // not counted.
  for (const TrackRecord* track : With(TrackRecord::Result::Failed))
    errors += track->errorNumber == corvane::ERR_READ_SECTOR;
  return errors;
}

// Only ripped tracks are looked at, so a mark on a track that ended otherwise has no effect.
std::vector<const TrackRecord*> DiscRecord::Marked(AccurateRipMark::Result result) const {
  std::vector<const TrackRecord*> out;
  for (const TrackRecord* track : With(TrackRecord::Result::Ripped))
    if (track->accurateRip.result == result) out.push_back(track);
  return out;
}

std::vector<const TrackRecord*> DiscRecord::Unverified() const {
  std::vector<const TrackRecord*> out;
  for (const TrackRecord* track : With(TrackRecord::Result::Ripped))
    if (track->Unverified()) out.push_back(track);
  return out;
}

// Tracks still waiting or stopped do not make this a failure, and neither does an AccurateRip
// mismatch.
int DiscRecord::ExitStatus() const {
  return With(TrackRecord::Result::Failed).empty() && Unverified().empty() ? 0 : kExitFailure;
}

std::string MarkText(const AccurateRipMark& mark) {
  using R = AccurateRipMark::Result;
  switch (mark.result) {
    case R::Accurate: {
      std::string text = "Accurately ripped (confidence ";
      return text.append(std::to_string(mark.confidence)).append(")");
    }
    case R::NotInDatabase:
      return "Not in database";
    case R::Mismatch:
      return "Mismatch";
    case R::NotChecked:
      break;
  }
  return "Not checked with AccurateRip";
}

const char* MarkWord(AccurateRipMark::Result result) {
  using R = AccurateRipMark::Result;
  // Indexed by the enum's value, so the words must keep the enum's order. The assertion notices a
  // value inserted before Mismatch, but not two that swap places or one added at the end.
  static constexpr const char* kWords[] = {"not-checked", "accurate", "not-in-database",
                                           "mismatch"};
  static_assert(int(R::Mismatch) == 3);
  return kWords[int(result)];
}

const char* LookupWord(AccurateRipLookup::Outcome outcome) {
  using O = AccurateRipLookup::Outcome;
  // In the enum's order, under the same rule as the table in MarkWord.
  static constexpr const char* kWords[] = {"skipped", "found", "not-in-database", "failed"};
  static_assert(int(O::Failed) == 3);
  return kWords[int(outcome)];
}

// Only a lookup that found the disc goes on to count tracks; the other outcomes return a fixed
// sentence. Skipped and Failed print `reason`, which must be set for them.
std::string AccurateRipSummary(const DiscRecord& disc) {
  using O = AccurateRipLookup::Outcome;
  const AccurateRipLookup& lookup = disc.accurateRip;
  std::string line = "AccurateRip: ";
  switch (lookup.outcome) {
    case O::Skipped:
      return line.append("not asked (").append(lookup.reason).append(")");
    case O::Failed:
      return line.append("the lookup failed (")
          .append(lookup.reason)
          .append("); the tracks are not checked");
    case O::NotFound:
      return line.append("the database has no rips of this disc");
    case O::Found:
      break;
  }
  // The database keeps no hidden tracks: the others count.
  auto ripped = disc.With(TrackRecord::Result::Ripped);
  // Without this, a hidden track and four others, all four accurate, would read "4 of 5" instead
  // of "every track".
  std::erase_if(ripped, [](const TrackRecord* track) { return track->number == 0; });
  const auto accurate = disc.Marked(AccurateRipMark::Result::Accurate);
  const auto mismatch = disc.Marked(AccurateRipMark::Result::Mismatch);
  // With nothing ripped both counts are 0 and would match, so the empty case is kept out and reads
  // "0 of 0 tracks".
  if (!ripped.empty() && accurate.size() == ripped.size())
    return line.append(ripped.size() == 1 ? "the track" : "every track")
        .append(" accurately ripped");
  line.append(std::to_string(accurate.size())).append(" of ").append(std::to_string(ripped.size()));
  line.append(" tracks accurately ripped");
  if (!mismatch.empty()) line.append("; mismatch: track ").append(NumberList(mismatch));
  return line;
}

std::string TestAndCopyText(const corvane::TestAndCopyResult& result) {
  if (!result.Tested) return "";
  const auto count = [](int32_t n) {
    std::string text = std::to_string(n);
    return text.append(n == 1 ? " sector" : " sectors");
  };
  // Unresolved sectors come first and hide the count of those that differed but then read alike,
  // since they are the worse result.
  if (result.SectorsUnresolved > 0) {
    std::string text = count(result.SectorsUnresolved);
    text.append(" never read the same twice (block");
    text.append(result.UnresolvedSectors.size() == 1 ? " " : "s ");
    // At most ten blocks are named. " and " goes before the last of the full list, so with 12
    // blocks the ten shown are parted by commas and followed by " ...".
    const size_t shown = std::min<size_t>(result.UnresolvedSectors.size(), 10);
    for (size_t i = 0; i < shown; ++i)
      text.append(i == 0                                     ? ""
                  : i + 1 == result.UnresolvedSectors.size() ? " and "
                                                             : ", ")
          .append(std::to_string(result.UnresolvedSectors[i]));
    if (shown < result.UnresolvedSectors.size()) text.append(" ...");
    return text.append(")");
  }
  if (result.SectorsDiffered > 0)
    return count(result.SectorsDiffered).append(" differed and read alike when read again");
  return "match";
}

}  // namespace cli

}  // namespace corvane
