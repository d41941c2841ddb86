// How a whole-disc rip tells what it does, while it does it: to a person on standard error
// (DiscTerminal) or to a program as JSON lines on standard output (DiscJson). Both read the
// disc's record; this base follows the rip's progress and its speed.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "cli/DiscRecord.h"
#include "cli/Progress.h"

namespace corvane {

namespace cli {

class DiscReport : public ProgressSink {
 public:
  explicit DiscReport(const DiscRecord& disc);

  // The names are chosen (the lookup is over); the rip begins.
  virtual void Begin() = 0;
  virtual void TrackStart(const TrackRecord& track);
  // The track ended: ripped, failed or stopped.
  virtual void TrackEnd(const TrackRecord& track) = 0;
  // The rip is over; the playlist, cue sheet and log are written (or not: empty paths).
  virtual void Summary(const std::string& playlist, const std::string& cue,
                       const std::string& log) = 0;

  // A Progress event of the track being ripped.
  void Show(int32_t percent) override;
  void End() override {}

  // How far the rip is at `percent` of the current track.
  struct Where {
    int32_t percent = 0;     // of the track
    double discShare = 0;    // 0 to 1 of the audio to rip
    double speed = 0;        // seconds of audio a second; 0 before it can be told
    double secondsLeft = -1;  // -1 before it can be told
  };
  Where At(int32_t percent) const;
  // Seconds since the rip began.
  double Elapsed() const;

 protected:
  virtual void Progress(const TrackRecord& track, const Where& where) = 0;

  const DiscRecord& disc_;
  const TrackRecord* current_ = nullptr;
  // Audio of the tracks before the current one that were read, in seconds.
  double doneBefore_ = 0;
  int32_t lastPercent_ = -1;

 private:
  std::chrono::steady_clock::time_point start_;
};

// The report for the command line's choice: JSON with --json, else the terminal's (silent
// but for failures when quiet).
std::unique_ptr<DiscReport> MakeDiscReport(const DiscRecord& disc, bool json, bool quiet);

}  // namespace cli

}  // namespace corvane
