/*
 * Takes a planned disc record to its end: Run picks one of two paths through the tracks, then
 * writes the playlist, cue sheet and log from the record and turns it into an exit status. In
 * turn, one control reads and encodes each track. In parallel, ReadTrack fills memory files and
 * queues them as jobs, and Pump carries the encoders' events back into the record. Both paths meet
 * in Ended and Flush, which hold finished tracks until the AccurateRip lookup is over, so a
 * track's result must be settled before Ended gets it.
 */
#include "cli/DiscRip.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "cli/DiscFiles.h"
#include "cli/Failure.h"
#include "cli/FileNames.h"
#include "cli/Formats.h"
#include "cli/RipTags.h"
#include "cli/StopSignals.h"
#include "corvane/CdAudio.h"

namespace corvane {

namespace cli {

namespace {

using Result = TrackRecord::Result;
using End = RipSession::Outcome::End;
using Stage = DiscReport::Stage;

// Makes the folder `path` goes into; the system's reason when it cannot.
std::string MakeFolder(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  // A path without a parent needs no folder, and create_directories sets no error for a folder
  // that already exists; both give the empty string that callers take as success.
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  return ec ? ec.message() : "";
}

RipTags TagsOf(const DiscRecord& disc, const TrackRecord& track) {
  RipTags tags;
  tags.artist = track.artist;
  tags.album = disc.names.album;
  tags.title = track.title;
  tags.year = disc.names.year;
  tags.genre = disc.names.genre;
  return tags;
}

// Joins a failure's text with what Abandon says of the file: "read error" and "part kept" give
// "read error; part kept", and when one is empty the other stands alone without the separator.
std::string Joined(const std::string& text, const std::string& left) {
  std::string out = text;
  if (!left.empty()) out.append(out.empty() ? "" : "; ").append(left);
  return out;
}

}  // namespace

DiscRip::DiscRip(DiscRecord& disc, RipSession& session, DiscReport& report,
                 DiscAccurateRip& accurateRip, const Choices& choices)
    : disc_(disc),
      session_(session),
      report_(report),
      accurateRip_(accurateRip),
      choices_(choices) {
  // The null entry of a data track keeps trackFiles_ in step with disc_.tracks, so one index
  // serves both. It is not dereferenced, because Begin turns data tracks away first.
  for (const TrackRecord& track : disc_.tracks)
    trackFiles_.push_back(
        track.result == Result::Data
            ? nullptr
            : std::make_unique<OutputFile>(track.path, choices.force, choices.keepPartial));
  playlist_ = std::make_unique<OutputFile>(disc_.PlaylistPath(), choices.force, false);
  cue_ = std::make_unique<OutputFile>(disc_.CuePath(), choices.force, false);
  log_ = std::make_unique<OutputFile>(disc_.LogPath(), choices.force, false);
  started_.resize(disc_.tracks.size());
}

DiscRip::~DiscRip() = default;

int DiscRip::Run() {
  report_.Begin();
  const size_t audio = disc_.tracks.size() - disc_.With(Result::Data).size();
  // Eight jobs for three audio tracks become three. A single audio track gives 1 and a disc
  // without any gives 0, and both take the serial path.
  const int jobs = int(std::min<size_t>(size_t(std::max(choices_.jobs, 1)), audio));
  if (jobs > 1)
    RipInParallel(jobs);
  else
    RipInTurn();
  // In parallel, tracks may still be waiting for their verdict here. They need it, and
  // secondsTaken must be set, before the log and the summary are made from the record.
  Flush(true);
  disc_.secondsTaken = report_.Elapsed();

  std::string playlist, cue;
  if (!disc_.With(Result::Ripped).empty()) {
    playlist = Write(*playlist_, PlaylistText(disc_));
    cue = Write(*cue_, CueSheetText(disc_));
  }
  const std::string log = Write(*log_, LogText(disc_));
  report_.Summary(playlist, cue, log);
  if (disc_.stopped) return StopSignals::ExitStatus();
  // An empty path means a failed write only where a write was due: with nothing ripped, the
  // playlist and cue sheet are left out on purpose, while the log is still expected.
  const bool unwritten =
      (!disc_.With(Result::Ripped).empty() && (playlist.empty() || cue.empty())) || log.empty();
  return unwritten ? kExitFailure : disc_.ExitStatus();
}

void DiscRip::RipInTurn() {
  corvane::cCorvane& control = session_.Control();
  report_.SetStage(Stage::Rip);
  for (size_t i = 0; i < disc_.tracks.size(); ++i) {
    if (!Begin(i)) continue;
    TrackRecord& track = disc_.tracks[i];
    // The same control rips every track, so tags and ISRC are set anew each time, and before
    // RipTrack, which encodes while it reads.
    TagsOf(disc_, track)
        .Apply(control, track.number, disc_.layout.LastNumber(), FormatNamed(disc_.format));
    control.Tag_ISRC(track.isrc);
    RipTrack(track, *trackFiles_[i]);
    Took(track);
    // No encoder is running here, so waiting for the lookup holds up only the next read.
    Ended(track, true);
  }
}

void DiscRip::RipInParallel(int jobs) {
  corvane::cCorvane& control = session_.Control();
  // The reading control delivers the disc's own PCM, which the encoders take as a disc.
  control.SetWAVVals(corvane::kCdSampleRate, corvane::kCdChannels, corvane::kCdBitsPerSample);
  control.WAVHeader(false);
  control.ConvertTo(corvane::CONVERT_TO_WAV);
  TrackEncoders encoders(jobs, *choices_.args, *choices_.settings, FormatNamed(disc_.format));
  // Show reaches the encoders through this pointer while a read is under way. It points to a local
  // object, so it is cleared, and the session's events go back to the report, before this function
  // returns.
  encoders_ = &encoders;
  session_.Report(*this);
  report_.SetStage(Stage::Read);
  for (size_t i = 0; i < disc_.tracks.size(); ++i) {
    if (!Begin(i)) continue;
    ReadTrack(disc_.tracks[i], i, encoders);
    Pump(encoders);
  }
  session_.Report(report_);
  encoders_ = nullptr;
  // The lookup is served on this thread's loop, which waiting for the encoders does not run.
  accurateRip_.Wait();
  // With the lookup over, Flush reports each track as soon as Pump settles it, although Pump does
  // not allow waiting.
  while (encoders.Unfinished() > 0) {
    encoders.Wait();
    Pump(encoders);
  }
}

bool DiscRip::Begin(size_t index) {
  TrackRecord& track = disc_.tracks[index];
  if (track.result == Result::Data) return false;
  // After a signal each remaining audio track comes through here and is marked stopped. It gets
  // neither TrackStart nor Ended, so the report hears nothing of it until the summary.
  if (StopSignals::Received()) {
    track.result = Result::Stopped;
    disc_.stopped = true;
    return false;
  }
  report_.TrackStart(track);
  started_[index] = std::chrono::steady_clock::now();
  return true;
}

bool DiscRip::Prepare(TrackRecord& track) {
  // A folder made by the template must not lead out of the output folder, whatever
  // links the file system holds.
  const auto outside = [&] { return !Inside(track.path, disc_.outputDir); };
  const std::string away =
      Describe(Fault::CannotWrite, {track.path, "it lies outside the output folder"});
  if (outside()) {
    Fail(track, 0, away);
    return false;
  }
  if (std::string why = MakeFolder(track.path); !why.empty()) {
    Fail(track, 0, Describe(Fault::CannotCreate, {track.path, why}));
    return false;
  }
  // The first check keeps MakeFolder from creating anything outside; this one judges the path
  // again now that its folders exist.
  if (outside()) {
    Fail(track, 0, away);
    return false;
  }
  return true;
}

void DiscRip::RipTrack(TrackRecord& track, OutputFile& output) {
  if (!Prepare(track)) return;
  try {
    const RipSession::Outcome outcome = session_.RipInto(track.number, output);
    corvane::cCorvane& control = session_.Control();
    // Taken before the outcome is looked at, so that failed and stopped tracks count their retries
    // too.
    track.retries = control.ReadRetries();
    if (outcome.end == End::Done) {
      track.result = Result::Ripped;
      track.checksums = control.LastRipChecksums();
      track.testAndCopy = control.LastRipTestAndCopy();
    } else {
      const std::string left = output.Abandon();
      if (outcome.end == End::Stopped) {
        track.result = Result::Stopped;
        track.error = left;
        disc_.stopped = true;
      } else {
        Fail(track, outcome.number, Joined(outcome.text, left));
      }
    }
  } catch (const Failure& e) {
    Fail(track, e.number, e.what());
  }
}

// Each early exit goes through `ended`, so a track that yields no job is still timed and reported.
// A track handed to the encoders is ended by Pump instead, and its time then includes the wait and
// the encoding.
void DiscRip::ReadTrack(TrackRecord& track, size_t index, TrackEncoders& encoders) {
  const auto ended = [&] {
    Took(track);
    Ended(track, false);
  };
  if (!Prepare(track)) return ended();
  OutputFile& output = *trackFiles_[index];
  std::unique_ptr<MemoryFile> pcm = MemoryFile::Make("corvane-track.pcm");
  if (!pcm) {
    Fail(track, 0, "cannot keep the track's audio in memory");
    return ended();
  }
  RipSession::Outcome outcome;
  try {
    // The file is claimed now, as a rip of one job does.
    output.Create();
    if (!output.Direct()) StopSignals::RemoveIfEndedAtOnce(output.Path());
    // Show credits progress to this track. It is cleared on the normal way and in the catch, so
    // that a later event cannot advance a track whose read is over.
    reading_ = &track;
    outcome = session_.Rip(track.number, pcm->Path());
    reading_ = nullptr;
  } catch (const Failure& e) {
    reading_ = nullptr;
    Fail(track, e.number, e.what());
    return ended();
  }
  corvane::cCorvane& control = session_.Control();
  track.retries = control.ReadRetries();
  if (outcome.end == End::Stopped) {
    track.result = Result::Stopped;
    track.error = output.Abandon();
    disc_.stopped = true;
    // Forgotten only after Abandon has dealt with the file, so the path stays registered for as
    // long as it may need removing.
    StopSignals::Forget(output.Path());
    return ended();
  }
  const bool done = outcome.end == End::Done;
  if (!done && !choices_.keepPartial) {
    Fail(track, outcome.number, Joined(outcome.text, output.Abandon()));
    StopSignals::Forget(output.Path());
    return ended();
  }
  if (done) {
    track.checksums = control.LastRipChecksums();
    track.testAndCopy = control.LastRipTestAndCopy();
  }
  TrackEncoders::Job job;
  job.index = index;
  job.number = track.number;
  job.tracks = disc_.layout.LastNumber();
  job.tags = TagsOf(disc_, track);
  job.isrc = track.isrc;
  // The job borrows the output, which trackFiles_ owns and which outlives the encoders, but takes
  // over the PCM.
  job.output = &output;
  job.pcm = std::move(pcm);
  // What a failed read gave is kept as the part file, encoded as a rip of one job leaves it.
  if (!done) job.readFailure = outcome;
  // Each queued job holds a whole track's PCM in memory, so reading pauses until there is room.
  // Pumping inside the loop keeps progress and finished tracks reported meanwhile.
  while (!encoders.HasRoom()) {
    encoders.Wait();
    Pump(encoders);
  }
  encoders.Add(std::move(job));
}

void DiscRip::Show(int32_t percent) {
  if (reading_) report_.Advance(*reading_, Stage::Read, percent);
  // Runs inside session_.Rip, so encoder news gets through during a long read and not just between
  // tracks.
  if (encoders_) Pump(*encoders_);
}

void DiscRip::Pump(TrackEncoders& encoders) {
  for (TrackEncoders::Event& event : encoders.Take()) {
    TrackRecord& track = disc_.tracks[event.index];
    if (event.kind == TrackEncoders::Event::Kind::Progress) {
      report_.Advance(track, Stage::Encode, event.percent);
      continue;
    }
    const RipSession::Outcome& outcome = event.outcome;
    if (outcome.end == End::Done) {
      track.result = Result::Ripped;
    } else if (outcome.end == End::Stopped) {
      track.result = Result::Stopped;
      track.error = event.left;
      disc_.stopped = true;
    } else {
      Fail(track, outcome.number, Joined(outcome.text, event.left));
    }
    // ReadTrack stored these once the read succeeded, before encoding. A track whose encoding then
    // failed or was stopped must not keep them.
    if (track.result != Result::Ripped) {
      track.checksums = {};
      track.testAndCopy = {};
    }
    Took(track);
    Ended(track, false);
  }
}

void DiscRip::Ended(TrackRecord& track, bool mayWait) {
  ended_.push_back(&track);
  Flush(mayWait);
}

// Reports in the order the tracks ended, not disc order: track 3 comes before track 2 if its
// encoding finished first. When waiting is not allowed and the lookup is still running, the queue
// is left for a later call.
void DiscRip::Flush(bool mayWait) {
  if (!accurateRip_.Over()) {
    if (!mayWait) return;
    accurateRip_.Wait();
  }
  for (TrackRecord* waiting : ended_) {
    waiting->accurateRip = accurateRip_.Judge(*waiting);
    report_.TrackEnd(*waiting);
  }
  ended_.clear();
}

// Records the failure and returns, where the free cli::Fail throws. This name hides that one
// inside the class, hence the qualified calls in Write.
void DiscRip::Fail(TrackRecord& track, int32_t number, const std::string& text) {
  track.result = Result::Failed;
  track.errorNumber = number;
  track.error = text;
}

void DiscRip::Took(TrackRecord& track) {
  // The index comes from the element's address, so `track` must be a reference into disc_.tracks,
  // not a copy, and that vector must not be resized during the rip.
  const size_t index = size_t(&track - disc_.tracks.data());
  track.secondsTaken =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started_[index]).count();
}

std::string DiscRip::Write(OutputFile& output, const std::string& text) {
  try {
    const auto outside = [&] {
      if (!Inside(output.Name(), disc_.outputDir))
        cli::Fail(Fault::CannotWrite, {output.Name(), "it lies outside the output folder"});
    };
    outside();
    if (std::string why = MakeFolder(output.Name()); !why.empty())
      cli::Fail(Fault::CannotCreate, {output.Name(), why});
    outside();
    output.Create();
    // Successful calls need not reset errno, so an old value would otherwise pass for the reason
    // of this write.
    errno = 0;
    std::ofstream out(output.Path(), std::ios::binary | std::ios::trunc);
    out << text;
    // Closed before the test because buffered text may reach the disk only now, and a full disk
    // shows up here. Commit follows only when the closed stream is still good.
    out.close();
    // The stream keeps no reason; the failed call left it in errno (a full disk's ENOSPC).
    const int reason = errno;
    if (!out)
      cli::Fail(Fault::CannotWrite, {output.Path(), reason ? std::strerror(reason)
                                                           : "the file system refused the text"});
    output.Commit();
    return output.Name();
  } catch (const Failure& e) {
    // The failure ends here: the empty path tells Run, and the other files are still tried.
    output.Abandon();
    std::fprintf(stderr, "corvane rip-disc: %s\n", e.what());
    return "";
  }
}

}  // namespace cli

}  // namespace corvane
