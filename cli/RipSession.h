// A ripper control with its main loop and event sink: set up once, then one rip after
// another, each shown by a Progress and stopped by the stop signals, through the control's
// public members only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/Args.h"
#include "cli/OutputFile.h"
#include "cli/Progress.h"
#include "cli/RipSettings.h"
#include "corvane/MainLoop.h"
#include "corvane/cCorvane.h"

namespace corvane {

namespace cli {

class RipSession : public corvane::cCorvaneEvents {
 public:
  explicit RipSession(cli::ProgressSink& progress);
  ~RipSession() override;

  corvane::cCorvane& Control() { return *control_; }
  // Where the Progress events go from now on.
  void Report(cli::ProgressSink& progress) { progress_ = &progress; }
  // What TagCodecs and TagFormats raised.
  CatalogueEvents catalogue;

  // Init over the access path --backend names; a Failure with the library's account when
  // it fails.
  void Start(const Args& args);
  // The drives' letters in index order ("D", "E" ...).
  std::vector<std::string> DriveLetters();
  // Selects the drive the command line names (DriveChoice) among the drives and the
  // `images` attached; its letter ("D").
  std::string SelectChosen(const Args& args, const std::vector<char>& images);
  // Selects drive `index` (named `letter` in messages); a Failure when it cannot.
  void Select(int32_t index, const std::string& letter);
  // The frames of audio track `track` of the selected drive's disc (0: the hidden track
  // before track 1); a Failure when the disc cannot be read, has no such track, or the
  // track holds data.
  int32_t AudioTrackFrames(int32_t track, const std::string& letter);

  struct Outcome {
    enum class End { Done, Stopped, Failed } end = End::Failed;
    int32_t number = 0;  // the Error event's
    std::string text;
  };
  // Rips `track` to `path` and serves the loop until the rip ends. The range and the other
  // properties (format, tags, settings) are the caller's to set before.
  Outcome Rip(int32_t track, const std::string& path);
  // The same into `output`: makes its file first and, when the rip is done, puts it in
  // place (a Failure when that cannot be done). A stop that came before the rip ends it
  // there, as Stopped. What is left of a rip that did not end Done is the caller's.
  Outcome RipInto(int32_t track, OutputFile& output);

  void Progress(int32_t percent) override;
  void Done() override;
  void Aborted() override;
  void Error(int32_t number, const std::string& text) override;
  void TagCodecs(const std::string& name) override;
  void TagFormats(const std::string& description) override;

 private:
  void End(Outcome::End how);

  cli::ProgressSink* progress_;
  corvane::MainLoop loop_;
  std::unique_ptr<corvane::cCorvane> control_;
  Outcome outcome_;
  bool cancelled_ = false;
};

enum class Fault;

// How a command that ripped `track` into `output` ends when the rip did not end in Done:
// its part file let go, then a stop told (128 + the signal), a reader gone from standard
// output (141), or else a Failure of kind `failed` with the library's account. `command`
// names the command in the stop's message.
int UnfinishedRip(const RipSession::Outcome& outcome, OutputFile& output, long track,
                  const char* command, Fault failed, bool quiet);

}  // namespace cli

}  // namespace corvane
