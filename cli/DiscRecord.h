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
#include "corvane/SecureRip.h"

namespace corvane {

namespace cli {

// What the AccurateRip database says of one ripped track.
struct AccurateRipMark {
  enum class Result {
    NotChecked,     // no lookup, a failed one, no checksums, or the hidden track
    Accurate,       // a pressing holds its v1 or v2 checksum
    NotInDatabase,  // the database has no rip of the disc
    Mismatch,       // it has rips of the disc, none with this checksum
  };
  Result result = Result::NotChecked;
  int32_t confidence = 0;  // Accurate: the rips that agree (v1 or v2, the larger)
  int32_t total = 0;       // the rips of this track the database holds
};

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
  // Of the audio as it was read, before encoding: Valid once ripped.
  corvane::TrackChecksums checksums;
  // --verify: what reading it twice found; Tested once ripped.
  corvane::TestAndCopyResult testAndCopy;
  AccurateRipMark accurateRip;

  double AudioSeconds() const { return double(sectors) / corvane::kCdFramesPerSecond; }
  // Ripped with --verify, and sectors no two reads of which agreed.
  bool Unverified() const { return testAndCopy.Tested && testAndCopy.SectorsUnresolved > 0; }
};

// The disc's AccurateRip lookup.
struct AccurateRipLookup {
  enum class Outcome {
    Skipped,   // --no-lookup or --no-accuraterip
    Found,     // the database's file of the disc
    NotFound,  // the database does not know the disc
    Failed,    // unreachable, an error, or a file that is not the disc's
  };
  Outcome outcome = Outcome::Skipped;
  std::string url;     // of the disc's file
  std::string reason;  // Skipped: the option; Failed: what went wrong
  size_t pressings = 0;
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
  int32_t readOffset = 0;  // samples
  bool verify = false;     // test and copy
  int32_t verifyRetries = 0;
  AccurateRipLookup accurateRip;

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
  // The ripped tracks whose AccurateRip result is `result`.
  std::vector<const TrackRecord*> Marked(AccurateRipMark::Result result) const;
  // The ripped tracks with sectors that never read the same twice (--verify).
  std::vector<const TrackRecord*> Unverified() const;
  // 0 when every track asked for was ripped (and, with --verify, read the same twice), 1
  // when one failed or did not; a stop is the caller's.
  int ExitStatus() const;
};

// "Accurately ripped (confidence 5)", "Not in database", "Mismatch", "Not checked with
// AccurateRip".
std::string MarkText(const AccurateRipMark& mark);
// Its word in JSON: "accurate", "not-in-database", "mismatch", "not-checked".
const char* MarkWord(AccurateRipMark::Result result);
// The lookup's word in JSON: "skipped", "found", "not-in-database", "failed".
const char* LookupWord(AccurateRipLookup::Outcome outcome);
// What the AccurateRip database said of the ripped tracks as a whole: "AccurateRip: every
// track accurately ripped", "AccurateRip: 3 of 4 tracks accurately ripped; mismatch: track
// 2", "AccurateRip: the lookup failed (...); the tracks are not checked" ...
std::string AccurateRipSummary(const DiscRecord& disc);
// What test and copy found: "match", "3 sectors differed, all read alike again", "2 sectors
// never read the same twice (blocks 1203 and 1204)"; "" when not tested.
std::string TestAndCopyText(const corvane::TestAndCopyResult& result);

// The word a result is told by: "ripped", "failed" ...
const char* ResultWord(TrackRecord::Result result);
// "1, 3 and 5".
std::string NumberList(const std::vector<const TrackRecord*>& tracks);

}  // namespace cli

}  // namespace corvane
