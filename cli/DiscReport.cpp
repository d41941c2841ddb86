#include "cli/DiscReport.h"

#include <algorithm>

#include "cli/DiscJson.h"
#include "cli/DiscTerminal.h"

namespace corvane {

namespace cli {

DiscReport::DiscReport(const DiscRecord& disc)
    : disc_(disc), start_(std::chrono::steady_clock::now()) {}

double DiscReport::Elapsed() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void DiscReport::TrackStart(const TrackRecord& track) {
  if (current_) doneBefore_ += current_->AudioSeconds();
  current_ = &track;
  lastPercent_ = -1;
}

DiscReport::Where DiscReport::At(int32_t percent) const {
  Where where;
  where.percent = std::clamp(percent, 0, 100);
  const double total = disc_.AudioSeconds();
  const double done = doneBefore_ + (current_ ? current_->AudioSeconds() * where.percent / 100.0 : 0);
  where.discShare = total > 0 ? std::min(done / total, 1.0) : 1.0;
  const double elapsed = Elapsed();
  if (elapsed > 0 && done > 0) {
    where.speed = done / elapsed;
    where.secondsLeft = std::max(total - done, 0.0) / where.speed;
  }
  return where;
}

void DiscReport::Show(int32_t percent) {
  // One report per whole percent: a block is a few milliseconds of audio.
  percent = std::clamp(percent, 0, 100);
  if (!current_ || percent == lastPercent_) return;
  lastPercent_ = percent;
  Progress(*current_, At(percent));
}

std::unique_ptr<DiscReport> MakeDiscReport(const DiscRecord& disc, bool json, bool quiet) {
  if (json) return std::make_unique<DiscJson>(disc);
  return std::make_unique<DiscTerminal>(disc, quiet);
}

}  // namespace cli

}  // namespace corvane
