#include "cli/DiscRip.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "cli/DiscFiles.h"
#include "cli/Failure.h"
#include "cli/FileNames.h"
#include "cli/Formats.h"
#include "cli/RipTags.h"
#include "cli/StopSignals.h"

namespace corvane {

namespace cli {

namespace {

using Result = TrackRecord::Result;
using End = RipSession::Outcome::End;

// Makes the folder `path` goes into; the system's reason when it cannot.
std::string MakeFolder(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  return ec ? ec.message() : "";
}

}  // namespace

DiscRip::DiscRip(DiscRecord& disc, RipSession& session, DiscReport& report, bool force,
                 bool keepPartial)
    : disc_(disc), session_(session), report_(report) {
  for (const TrackRecord& track : disc_.tracks)
    trackFiles_.push_back(track.result == Result::Data
                              ? nullptr
                              : std::make_unique<OutputFile>(track.path, force, keepPartial));
  playlist_ = std::make_unique<OutputFile>(disc_.PlaylistPath(), force, false);
  cue_ = std::make_unique<OutputFile>(disc_.CuePath(), force, false);
  log_ = std::make_unique<OutputFile>(disc_.LogPath(), force, false);
}

int DiscRip::Run() {
  corvane::cCorvane& control = session_.Control();
  report_.Begin();
  for (size_t i = 0; i < disc_.tracks.size(); ++i) {
    TrackRecord& track = disc_.tracks[i];
    if (track.result == Result::Data) continue;
    if (StopSignals::Received()) {
      track.result = Result::Stopped;
      disc_.stopped = true;
      continue;
    }
    RipTags tags;
    tags.artist = track.artist;
    tags.album = disc_.names.album;
    tags.title = track.title;
    tags.year = disc_.names.year;
    tags.genre = disc_.names.genre;
    tags.Apply(control, track.number, disc_.layout.LastNumber(), FormatNamed(disc_.format));
    control.Tag_ISRC(track.isrc);
    report_.TrackStart(track);
    RipTrack(track, *trackFiles_[i]);
    report_.TrackEnd(track);
  }
  disc_.secondsTaken = report_.Elapsed();

  std::string playlist, cue;
  if (!disc_.With(Result::Ripped).empty()) {
    playlist = Write(*playlist_, PlaylistText(disc_));
    cue = Write(*cue_, CueSheetText(disc_));
  }
  const std::string log = Write(*log_, LogText(disc_));
  report_.Summary(playlist, cue, log);
  if (disc_.stopped) return StopSignals::ExitStatus();
  const bool unwritten = (!disc_.With(Result::Ripped).empty() && (playlist.empty() || cue.empty())) ||
                         log.empty();
  return unwritten ? kExitFailure : disc_.ExitStatus();
}

void DiscRip::RipTrack(TrackRecord& track, OutputFile& output) {
  const auto started = std::chrono::steady_clock::now();
  auto fail = [&](int32_t number, const std::string& text) {
    track.result = Result::Failed;
    track.errorNumber = number;
    track.error = text;
  };
  // A folder made by the template must not lead out of the output folder, whatever
  // links the file system holds.
  const auto outside = [&] { return !Inside(track.path, disc_.outputDir); };
  const std::string away = Describe(Fault::CannotWrite, {track.path, "it lies outside the output folder"});
  if (outside()) return fail(0, away);
  if (std::string why = MakeFolder(track.path); !why.empty())
    return fail(0, Describe(Fault::CannotCreate, {track.path, why}));
  if (outside()) return fail(0, away);
  try {
    const RipSession::Outcome outcome = session_.RipInto(track.number, output);
    track.retries = session_.Control().ReadRetries();
    if (outcome.end == End::Done) {
      track.result = Result::Ripped;
    } else {
      const std::string left = output.Abandon();
      if (outcome.end == End::Stopped) {
        track.result = Result::Stopped;
        track.error = left;
        disc_.stopped = true;
      } else {
        fail(outcome.number, outcome.text + (left.empty() ? "" : "; " + left));
      }
    }
  } catch (const Failure& e) {
    fail(e.number, e.what());
  }
  track.secondsTaken =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

std::string DiscRip::Write(OutputFile& output, const std::string& text) {
  try {
    const auto outside = [&] {
      if (!Inside(output.Name(), disc_.outputDir))
        Fail(Fault::CannotWrite, {output.Name(), "it lies outside the output folder"});
    };
    outside();
    if (std::string why = MakeFolder(output.Name()); !why.empty())
      Fail(Fault::CannotCreate, {output.Name(), why});
    outside();
    output.Create();
    std::ofstream out(output.Path(), std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) Fail(Fault::CannotWrite, {output.Path(), "the file system refused the text"});
    output.Commit();
    return output.Name();
  } catch (const Failure& e) {
    output.Abandon();
    std::fprintf(stderr, "corvane rip-disc: %s\n", e.what());
    return "";
  }
}

}  // namespace cli

}  // namespace corvane
