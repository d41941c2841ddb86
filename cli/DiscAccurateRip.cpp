/*
 * Runs one AccurateRip query beside the rip and turns its answer into a mark for a track. Start
 * and Skip reset the shared lookup result; LookupDone or LookupError then fills it in, clears
 * running_ and ends the loop that Wait sits in. Judge reads that outcome, so it belongs after the
 * lookup is over.
 */
#include "cli/DiscAccurateRip.h"

namespace corvane {

namespace cli {

using Outcome = AccurateRipLookup::Outcome;
using Result = AccurateRipMark::Result;

DiscAccurateRip::DiscAccurateRip(AccurateRipLookup& lookup) : lookup_(lookup), database_(this) {}

void DiscAccurateRip::Start(const corvane::AccurateRipDiscID& disc, const std::string& baseUrl,
                            long timeout) {
  lookup_ = {};
  try {
    database_.BaseURL(baseUrl);
    if (timeout > 0) database_.TimeoutSeconds(int32_t(timeout));
    lookup_.url = database_.BaseURL() + disc.Path;
    // Set before Lookup is called, so an event that fires during the call can clear it and is not
    // overwritten.
    running_ = true;
    database_.Lookup(disc);
  } catch (const corvane::Error& e) {
    running_ = false;
    LookupError(e.Number(), e.Text());
  }
}

void DiscAccurateRip::Skip(const std::string& why) {
  lookup_ = {};
  lookup_.reason = why;
}

void DiscAccurateRip::Wait() {
  // With no lookup under way nothing would call Quit, and Run would not return.
  if (running_) loop_.Run();
}

void DiscAccurateRip::LookupDone() {
  running_ = false;
  lookup_.pressings = database_.Pressings().size();
  // An answer without pressings counts as not in the database, not as a failure.
  lookup_.outcome = lookup_.pressings ? Outcome::Found : Outcome::NotFound;
  loop_.Quit();
}

void DiscAccurateRip::LookupError(int32_t number, const std::string& text) {
  running_ = false;
  lookup_.outcome = Outcome::Failed;
  lookup_.reason = text;
  lookup_.reason.append(" (error ").append(std::to_string(number)).append(")");
  loop_.Quit();
}

AccurateRipMark DiscAccurateRip::Judge(const TrackRecord& track) const {
  AccurateRipMark mark;
  const bool asked = lookup_.outcome == Outcome::Found || lookup_.outcome == Outcome::NotFound;
  // The database keeps no hidden tracks.
  if (!asked || !track.checksums.Valid || track.number == 0) return mark;
  if (lookup_.outcome == Outcome::NotFound) {
    mark.result = Result::NotInDatabase;
    return mark;
  }
  try {
    const corvane::AccurateRipVerdict verdict = database_.Verify(track.checksums);
    static constexpr struct {
      corvane::eAccurateRipResult theirs;
      Result ours;
    } kResults[] = {{corvane::ACCURATERIP_ACCURATE, Result::Accurate},
                    {corvane::ACCURATERIP_NOT_IN_DATABASE, Result::NotInDatabase},
                    {corvane::ACCURATERIP_MISMATCH, Result::Mismatch}};
    // A result with no row in the table leaves mark.result at its default, while the confidences
    // are still copied.
    for (const auto& row : kResults)
      if (row.theirs == verdict.Result) mark.result = row.ours;
    mark.confidence = verdict.Confidence;
    mark.total = verdict.TotalConfidence;
  } catch (const corvane::Error&) {
    // A track the database's file does not hold, or checksums of a part of a track: the
    // track stays not checked.
  }
  return mark;
}

}  // namespace cli

}  // namespace corvane
