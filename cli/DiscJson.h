// A whole-disc rip told to a program: one JSON object a line on standard output for every
// event (lookup, track-start, progress, track-done, track-error, summary), written whole
// and flushed at once, so that a front end reading the pipe sees each as it happens.
#pragma once

#include "cli/DiscReport.h"

namespace corvane {

namespace cli {

class DiscJson : public DiscReport {
 public:
  explicit DiscJson(const DiscRecord& disc);

  void Begin() override;
  void TrackStart(const TrackRecord& track) override;
  void TrackEnd(const TrackRecord& track) override;
  void Summary(const std::string& playlist, const std::string& cue,
               const std::string& log) override;

 protected:
  void Progress(const TrackRecord& track, const Where& where) override;
};

}  // namespace cli

}  // namespace corvane
