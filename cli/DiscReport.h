// How a whole-disc rip tells what it does, while it does it: to a person on standard error
// (DiscTerminal) or to a program as JSON lines on standard output (DiscJson). Both read the
// disc's record; this base follows each track's progress (several at once when tracks are
// encoded in parallel) and the rip's speed. Used on one thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "cli/DiscRecord.h"
#include "cli/Progress.h"

namespace corvane {

namespace cli {

class DiscReport : public ProgressSink {
 public:
  // The steps of a track: read and encoded at once by one control, or read first and
  // encoded afterwards by another.
  enum class Stage { Rip, Read, Encode };

  explicit DiscReport(const DiscRecord& disc);

  // The names are chosen (the lookup is over); the rip begins.
  virtual void Begin() = 0;
  // The track begins: its reading.
  virtual void TrackStart(const TrackRecord& track);
  // The track ended: ripped, failed or stopped.
  virtual void TrackEnd(const TrackRecord& track);
  // The rip is over; the playlist, cue sheet and log are written (or not: empty paths).
  virtual void Summary(const std::string& playlist, const std::string& cue,
                       const std::string& log) = 0;

  // A Progress event of the control ripping the track started last, in `stage` (SetStage).
  void Show(int32_t percent) override;
  void End() override {}
  void SetStage(Stage stage) { stage_ = stage; }
  // `track` is at `percent` of `stage`; told once per whole percent.
  void Advance(const TrackRecord& track, Stage stage, int32_t percent);

  // How far the rip is.
  struct Where {
    Stage stage = Stage::Rip;
    int32_t stagePercent = 0;  // of the stage
    int32_t percent = 0;       // of the track, its stages together
    double discShare = 0;      // 0 to 1 of the audio to rip
    double speed = 0;          // seconds of audio a second; 0 before it can be told
    double secondsLeft = -1;   // -1 before it can be told
  };
  Where At(const TrackRecord& track, Stage stage, int32_t percent) const;
  // Seconds since the rip began.
  double Elapsed() const;

 protected:
  virtual void Progress(const TrackRecord& track, const Where& where) = 0;
  // The first track, in disc order, begun and not ended; nullptr when none is.
  const TrackRecord* Oldest() const;
  // How much of `track` is done, 0 to 1.
  double Share(const TrackRecord& track) const;

  const DiscRecord& disc_;

 private:
  struct State {
    double share = 0;  // of the track, 0 to 1
    bool ended = false;
    Stage stage = Stage::Rip;
    int32_t percent = -1;  // the stage's last told
  };
  const TrackRecord* current_ = nullptr;  // started last
  Stage stage_ = Stage::Rip;
  std::map<const TrackRecord*, State> states_;
  std::chrono::steady_clock::time_point start_;
};

// The report for the command line's choice: JSON with --json, else the terminal's (silent
// but for failures when quiet).
std::unique_ptr<DiscReport> MakeDiscReport(const DiscRecord& disc, bool json, bool quiet);

// The word of a stage in JSON: "rip", "read", "encode".
const char* StageWord(DiscReport::Stage stage);

}  // namespace cli

}  // namespace corvane
