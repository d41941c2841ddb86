// A whole-disc rip told to a person on standard error: what the disc is and where its
// names came from, a line per track, and on a terminal two bars redrawn in place (the
// track's and the disc's) with the speed as a multiple of real time and the time left;
// then the summary. Quiet: the failures alone.
#pragma once

#include "cli/DiscReport.h"

namespace corvane {

namespace cli {

class DiscTerminal : public DiscReport {
 public:
  DiscTerminal(const DiscRecord& disc, bool quiet);

  void Begin() override;
  void TrackStart(const TrackRecord& track) override;
  void TrackEnd(const TrackRecord& track) override;
  void Summary(const std::string& playlist, const std::string& cue,
               const std::string& log) override;

 protected:
  void Progress(const TrackRecord& track, const Where& where) override;

 private:
  // A message line, after the bar's line is cleared.
  void Say(const std::string& text);

  bool quiet_;
  bool terminal_;
  bool barShown_ = false;
};

}  // namespace cli

}  // namespace corvane
