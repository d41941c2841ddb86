// A whole-disc rip as it goes: the disc, its names, and one record per track that the
// progress display, the JSON events, the summary, the log, the playlist and the cue sheet
// all read from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/DiscLayout.h"
#include "cli/DiscLookup.h"
#include "cli/DiscNames.h"
#include "corvane/CdAudio.h"

namespace corvane {

namespace cli {

struct TrackRecord {
  enum class Result {
    Waiting,  // not ripped yet
    Ripped,
    Failed,
    Stopped,  // the rip was stopped while or before it was ripped
    Data,     // a data track: not audio, not ripped
  };
  int32_t number = 0;  // 0: the hidden track
  int32_t sectors = 0;
  std::string title, artist, isrc;
  std::string path;      // the file, as the user named the output folder
  std::string relative;  // the file from the disc's folder (the playlist's)
  Result result = Result::Waiting;
  int32_t retries = 0;
  int32_t errorNumber = 0;
  std::string error;
  double secondsTaken = 0;

  double AudioSeconds() const { return double(sectors) / corvane::kCdFramesPerSecond; }
};

struct DiscRecord {
  std::string version;  // the tool's
  std::string drive;    // "D:"
  std::string driveName;  // its answer to INQUIRY: vendor, product, revision
  std::string discId;
  DiscLayout layout;
  LookupResult lookup;
  DiscNames names;
  std::string format;      // the --format word
  std::string extension;   // of the files
  std::vector<std::string> settings;  // every option in force, "--name value"
  std::string outputDir;   // --output-dir: nothing is written outside it
  std::string folder;      // where the playlist, cue sheet and log go
  std::string baseName;    // their name without extension
  std::vector<TrackRecord> tracks;  // those asked for, in order, data tracks among them
  double secondsTaken = 0;
  bool stopped = false;

  std::string PlaylistPath() const { return folder + "/" + baseName + ".m3u"; }
  std::string CuePath() const { return folder + "/" + baseName + ".cue"; }
  std::string LogPath() const { return folder + "/" + baseName + ".log"; }

  // The tracks that ended so.
  std::vector<const TrackRecord*> With(TrackRecord::Result result) const;
  // Seconds of audio of the tracks that are or were to be ripped (data tracks not).
  double AudioSeconds() const;
  double RippedSeconds() const;
  int32_t Retries() const;
  // Tracks that failed on an unreadable sector.
  int ReadErrors() const;
  // 0 when every track asked for was ripped, 1 when one failed; a stop is the caller's.
  int ExitStatus() const;
};

// The word a result is told by: "ripped", "failed" ...
const char* ResultWord(TrackRecord::Result result);
// "1, 3 and 5".
std::string NumberList(const std::vector<const TrackRecord*>& tracks);

}  // namespace cli

}  // namespace corvane
