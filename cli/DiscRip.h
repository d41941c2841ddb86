// Rips the planned tracks of a disc through a RipSession, each with its tags, into its file;
// a track that fails is recorded and the next one ripped. Then writes the playlist, the cue
// sheet and the log beside them.
//
// With one job a track is read and encoded at once by the session's control, one track
// after the other. With more, the session's control reads the tracks, in order, as PCM into
// memory, and TrackEncoders encode them on threads of their own meanwhile; the files are
// the same either way. The checksums are of the PCM as the session's control read it.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "cli/Args.h"
#include "cli/DiscAccurateRip.h"
#include "cli/DiscRecord.h"
#include "cli/DiscReport.h"
#include "cli/OutputFile.h"
#include "cli/RipSession.h"
#include "cli/RipSettings.h"
#include "cli/TrackEncoders.h"

namespace corvane {

namespace cli {

class DiscRip : public ProgressSink {
 public:
  struct Choices {
    bool force = false;
    bool keepPartial = false;
    int jobs = 1;                           // tracks encoded at once
    const Args* args = nullptr;             // for the encoders' controls (jobs > 1)
    const RipSettings* settings = nullptr;  // the same
  };
  // `disc` is planned; the control of `session` is set up for the rip's format and has the
  // drive selected; `accurateRip` was started or skipped. Judges every file the rip will
  // write now: a Failure (exit status 2) for one that exists without --force, before
  // anything is read.
  DiscRip(DiscRecord& disc, RipSession& session, DiscReport& report, DiscAccurateRip& accurateRip,
          const Choices& choices);
  ~DiscRip() override;

  // Rips, writes the files beside the tracks and reports the summary. The exit status:
  // 0 when every track asked for was ripped, 1 when one failed, 128 + N after signal N.
  int Run();

  // The reading control's Progress events, with several jobs.
  void Show(int32_t percent) override;
  void End() override {}

 private:
  void RipInTurn();
  void RipInParallel(int jobs);
  // Whether the track at `index` is to be ripped now, its start told and timed: not a data
  // track, and no stop signal came (the tracks left after one are stopped).
  bool Begin(size_t index);
  // Whether `track` may be written: its folder made, nothing leading out of the output
  // folder; else the track failed.
  bool Prepare(TrackRecord& track);
  void RipTrack(TrackRecord& track, OutputFile& output);
  // Reads `track` into memory and hands it to `encoders`.
  void ReadTrack(TrackRecord& track, size_t index, TrackEncoders& encoders);
  // Takes the encoders' news into the record and the report.
  void Pump(TrackEncoders& encoders);
  // The track ended: it is judged by AccurateRip and reported once the lookup is over,
  // which is waited for only when `mayWait`.
  void Ended(TrackRecord& track, bool mayWait);
  // Reports the tracks that ended, once the lookup is over.
  void Flush(bool mayWait);
  void Fail(TrackRecord& track, int32_t number, const std::string& text);
  void Took(TrackRecord& track);
  // Writes `text` through `output`; the path written, or "" after a message saying why not.
  std::string Write(OutputFile& output, const std::string& text);

  DiscRecord& disc_;
  RipSession& session_;
  DiscReport& report_;
  DiscAccurateRip& accurateRip_;
  Choices choices_;
  std::vector<std::unique_ptr<OutputFile>> trackFiles_;  // by the disc's tracks, data: none
  std::unique_ptr<OutputFile> playlist_, cue_, log_;
  std::vector<std::chrono::steady_clock::time_point> started_;  // by the disc's tracks
  std::vector<TrackRecord*> ended_;  // waiting for the AccurateRip lookup
  TrackRecord* reading_ = nullptr;
  TrackEncoders* encoders_ = nullptr;  // while reading with several jobs
};

}  // namespace cli

}  // namespace corvane
