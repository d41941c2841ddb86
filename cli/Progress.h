// How far a rip is, on standard error: a bar redrawn in place with the speed as a multiple of
// real time on a terminal, a line per whole percent otherwise; nothing when quiet.
#pragma once

#include <chrono>
#include <cstdint>

namespace corvane {

namespace cli {

// What a rip's Progress events go to.
class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  virtual void Show(int32_t percent) = 0;
  // The rip is over.
  virtual void End() = 0;
};

class Progress : public ProgressSink {
 public:
  explicit Progress(bool quiet);

  // The run begins: `audioSeconds` stand for 100 %, of which the first `skippedSeconds`
  // are not read.
  void Start(double audioSeconds, double skippedSeconds);
  void Show(int32_t percent) override;
  // Ends the bar's line, so that a message after it starts on a line of its own.
  void End() override;

 private:
  bool quiet_;
  bool terminal_;
  double audioSeconds_ = 0;
  double skippedSeconds_ = 0;
  std::chrono::steady_clock::time_point started_;
  int32_t lastPercent_ = -1;
};

}  // namespace cli

}  // namespace corvane
