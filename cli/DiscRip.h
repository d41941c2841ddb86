// Rips the planned tracks of a disc one after the other through a RipSession, each with
// its tags, into its file; a track that fails is recorded and the next one ripped. Then
// writes the playlist, the cue sheet and the log beside them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/DiscRecord.h"
#include "cli/DiscReport.h"
#include "cli/OutputFile.h"
#include "cli/RipSession.h"

namespace corvane {

namespace cli {

class DiscRip {
 public:
  // `disc` is planned; the control of `session` is set up for the rip's format. Judges
  // every file the rip will write now: a Failure (exit status 2) for one that exists
  // without --force, before anything is read.
  DiscRip(DiscRecord& disc, RipSession& session, DiscReport& report, bool force,
          bool keepPartial);

  // Rips, writes the files beside the tracks and reports the summary. The exit status:
  // 0 when every track asked for was ripped, 1 when one failed, 128 + N after signal N.
  int Run();

 private:
  void RipTrack(TrackRecord& track, OutputFile& output);
  // Writes `text` through `output`; the path written, or "" after a message saying why not.
  std::string Write(OutputFile& output, const std::string& text);

  DiscRecord& disc_;
  RipSession& session_;
  DiscReport& report_;
  std::vector<std::unique_ptr<OutputFile>> trackFiles_;  // by the disc's tracks, data: none
  std::unique_ptr<OutputFile> playlist_, cue_, log_;
};

}  // namespace cli

}  // namespace corvane
