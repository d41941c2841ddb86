// SIGINT, SIGTERM and SIGHUP ask the running command to stop. The first one counts; a
// second is ignored, so that the file being closed is closed whole (timeout(1) sends its
// signal twice, to the command and to its group). A third ends the command at once. While
// the object lives.
#pragma once

#include <string>
#include <vector>

namespace corvane {

namespace cli {

class StopSignals {
 public:
  StopSignals();
  // For work that cannot be asked to stop: at the first signal these files are removed and
  // the process ends at once, with 128 + the signal's number.
  explicit StopSignals(const std::vector<std::string>& removeOnStop);
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // A file the command is writing, to remove if a third signal ends it at once. Any thread.
  static void RemoveIfEndedAtOnce(const std::string& path);
  // The files named so are done with (put in place or removed): none is removed any more.
  static void ForgetFiles();
  // The same for one of them, the others still removed.
  static void Forget(const std::string& path);

  // The first signal's number, or 0.
  static int Received();
  // The exit status of a command the signal stopped.
  static int ExitStatus() { return 128 + Received(); }
};

}  // namespace cli

}  // namespace corvane
