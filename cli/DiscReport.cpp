/*
 * Turns the percentages of single tracks into progress for the whole disc and hands it to
 * Progress, which the terminal and JSON reports provide. TrackStart opens a track's state, Advance
 * or Show moves it on, and TrackEnd closes it. States are keyed by the record's address, so the
 * disc's track list must not be rebuilt meanwhile.
 */
#include "cli/DiscReport.h"

#include <algorithm>

#include "cli/DiscJson.h"
#include "cli/DiscTerminal.h"

namespace corvane {

namespace cli {

namespace {

// A track's share done at `percent` of `stage`: reading is its first half when it is
// encoded apart.
double ShareAt(DiscReport::Stage stage, int32_t percent) {
  // At 50 percent, Read gives 0.25, Encode 0.75 and Rip 0.5.
  switch (stage) {
    case DiscReport::Stage::Read:
      return percent / 200.0;
    case DiscReport::Stage::Encode:
      return 0.5 + percent / 200.0;
    case DiscReport::Stage::Rip:
      break;
  }
  return percent / 100.0;
}

}  // namespace

DiscReport::DiscReport(const DiscRecord& disc)
    : disc_(disc), start_(std::chrono::steady_clock::now()) {}

double DiscReport::Elapsed() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void DiscReport::TrackStart(const TrackRecord& track) {
  current_ = &track;
  // Starting a track again sets its progress back to nothing.
  states_[&track] = {};
}

void DiscReport::TrackEnd(const TrackRecord& track) {
  State& state = states_[&track];
  state.ended = true;
  // A track that failed also counts as done, so the disc's share can still reach its end.
  state.share = 1;
}

const TrackRecord* DiscReport::Oldest() const {
  // Goes by disc order, not by the time of starting.
  for (const TrackRecord& track : disc_.tracks) {
    auto it = states_.find(&track);
    if (it != states_.end() && !it->second.ended) return &track;
  }
  return nullptr;
}

double DiscReport::Share(const TrackRecord& track) const {
  auto it = states_.find(&track);
  return it == states_.end() ? 0 : it->second.share;
}

DiscReport::Where DiscReport::At(const TrackRecord& track, Stage stage, int32_t percent) const {
  Where where;
  where.stage = stage;
  where.stagePercent = std::clamp(percent, 0, 100);
  // Taking the larger share keeps progress from running backwards. The tiny addition below makes
  // up for rounding: 0.29 * 100 falls just under 29 and would be cut to 28.
  const double share = std::max(Share(track), ShareAt(stage, where.stagePercent));
  where.percent = int32_t(share * 100 + 1e-9);
  double done = 0;
  // Weighted by length: a finished track of 100 seconds and half of one of 300 make 250 of 400, or
  // 0.625. After 25 seconds that is speed 10, with 15 seconds left.
  for (const auto& [other, state] : states_)
    done += other->AudioSeconds() * (other == &track ? share : state.share);
  const double total = disc_.AudioSeconds();
  where.discShare = total > 0 ? std::min(done / total, 1.0) : 1.0;
  const double elapsed = Elapsed();
  if (elapsed > 0 && done > 0) {
    where.speed = done / elapsed;
    where.secondsLeft = std::max(total - done, 0.0) / where.speed;
  }
  return where;
}

void DiscReport::Show(int32_t percent) {
  if (current_) Advance(*current_, stage_, percent);
}

void DiscReport::Advance(const TrackRecord& track, Stage stage, int32_t percent) {
  // One report per whole percent: a block is a few milliseconds of audio.
  percent = std::clamp(percent, 0, 100);
  auto it = states_.find(&track);
  // Reports for a track not started or already ended are dropped.
  if (it == states_.end() || it->second.ended) return;
  State& state = it->second;
  if (stage == state.stage && percent == state.percent) return;
  const Where where = At(track, stage, percent);
  state.stage = stage;
  state.percent = percent;
  // Stored before Progress is called, so Share already gives the new value there.
  state.share = std::max(state.share, ShareAt(stage, percent));
  Progress(track, where);
}

std::unique_ptr<DiscReport> MakeDiscReport(const DiscRecord& disc, bool json, bool quiet) {
  // JSON wins over `quiet`, which then has no effect.
  if (json) return std::make_unique<DiscJson>(disc);
  return std::make_unique<DiscTerminal>(disc, quiet);
}

const char* StageWord(DiscReport::Stage stage) {
  // In the order of the enum's values; a new stage needs its word here.
  static constexpr const char* kWords[] = {"rip", "read", "encode"};
  return kWords[int(stage)];
}

}  // namespace cli

}  // namespace corvane
