/*
 * Turns percentages into text on standard error, in a shape the constructor settles by asking
 * whether that stream is a terminal. Start sets the clock and the audio length from which Show
 * works out the speed; the highest percentage shown tells Show what is new and End whether a bar's
 * line is open.
 */
#include "cli/Progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace corvane {

namespace cli {

namespace {

constexpr int kBarWidth = 30;

}  // namespace

Progress::Progress(bool quiet) : quiet_(quiet), terminal_(isatty(STDERR_FILENO) != 0) {}

void Progress::Start(double audioSeconds, double skippedSeconds) {
  audioSeconds_ = audioSeconds;
  skippedSeconds_ = skippedSeconds;
  started_ = std::chrono::steady_clock::now();
  lastPercent_ = -1;
}

void Progress::Show(int32_t percent) {
  if (quiet_) return;
  percent = std::clamp(percent, 0, 100);
  if (!terminal_) {
    if (percent > lastPercent_) std::fprintf(stderr, "%d%%\n", percent);
    lastPercent_ = std::max(lastPercent_, percent);
    return;
  }
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  // Seconds of audio really read: at 50 % of 3600 s with 600 s skipped, 1200 s, which after 60 s
  // shows as 20.0x. Within the skipped part this is not positive and no speed is shown.
  double done = percent / 100.0 * audioSeconds_ - skippedSeconds_;
  int filled = percent * kBarWidth / 100;
  std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(size_t(filled), '#').c_str(),
               std::string(size_t(kBarWidth - filled), ' ').c_str(), percent);
  if (seconds > 0 && done > 0) std::fprintf(stderr, "  %5.1fx", done / seconds);
  lastPercent_ = std::max(lastPercent_, percent);
}

void Progress::End() {
  if (!quiet_ && terminal_ && lastPercent_ >= 0) std::fputc('\n', stderr);
  lastPercent_ = -1;
}

}  // namespace cli

}  // namespace corvane
