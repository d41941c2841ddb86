/*
 * Makes the control's event-driven rip look like a plain call: Rip starts it and serves the loop
 * until Done, Aborted or Error fills the shared outcome and quits the loop. Start and Select use
 * the same outcome to learn of errors raised during their calls, so each clears it first. RipInto
 * wraps Rip with the output file's life and the stop signals, and UnfinishedRip turns an end other
 * than Done into an exit status or a Failure.
 */
#include "cli/RipSession.h"

#include <csignal>
#include <cstdio>

#include "cli/DriveChoice.h"
#include "cli/Failure.h"
#include "cli/StopSignals.h"
#include "cli/Values.h"

namespace corvane {

namespace cli {

RipSession::RipSession(cli::ProgressSink& progress)
    : progress_(&progress), control_(std::make_unique<corvane::cCorvane>(this)) {}

RipSession::~RipSession() = default;

void RipSession::Start(const Args& args) {
  outcome_ = {};
  control_->DriveAccess(DriveAccessNamed(args.Text("--backend")));
  if (control_->Init() != 0) Fail(Fault::LibraryFailed, {outcome_.text}, outcome_.number);
}

std::vector<std::string> RipSession::DriveLetters() {
  // The order is kept, since a letter's position here is the index that Select hands to the
  // control.
  std::vector<std::string> letters;
  // Each text is the letter, ": " and the drive's name.
  for (const std::string& drive : control_->GetDevices()) letters.push_back(drive.substr(0, 1));
  return letters;
}

std::string RipSession::SelectChosen(const Args& args, const std::vector<char>& images) {
  const std::vector<std::string> letters = DriveLetters();
  const int32_t drive = ChooseDrive(args, letters, images);
  Select(drive, letters[size_t(drive)]);
  return letters[size_t(drive)];
}

void RipSession::Select(int32_t index, const std::string& letter) {
  // Cleared first, or the number of an earlier error would be taken for a failure of this
  // selection.
  outcome_ = {};
  control_->DeviceIndex(index);
  if (outcome_.number) Fail(Fault::CannotSelect, {letter + ":"}, outcome_.number);
}

int32_t RipSession::AudioTrackFrames(int32_t track, const std::string& letter) {
  const int32_t tracks = control_->TrackCount();
  if (tracks == 0) Fail(Fault::NoDisc, {letter + ":"});
  try {
    if (track == 0) {
      const int32_t frames = control_->HiddenTrackFrames();
      if (frames == 0) Fail(Fault::NoHiddenTrack);
      return frames;
    }
    if (track > tracks)
      Fail(Fault::NoSuchTrack, {std::to_string(track), std::to_string(tracks)});
    if (control_->TrackType(track) != 1) Fail(Fault::DataTrack, {std::to_string(track)});
    return control_->TrackSectors(track);
  } catch (const corvane::Error& e) {
    // The control's own refusal of a track number reads like the check above; its other errors are
    // told as a missing disc, with their number kept.
    if (e.Number() == corvane::ERR_NO_SUCH_TRACK)
      Fail(Fault::NoSuchTrack, {std::to_string(track), std::to_string(tracks)});
    Fail(Fault::NoDisc, {letter + ":"}, e.Number());
  }
}

RipSession::Outcome RipSession::Rip(int32_t track, const std::string& path) {
  // The fresh outcome stands at Failed, so a loop that ended without a closing event would not
  // pass for a finished rip.
  outcome_ = {};
  cancelled_ = false;
  control_->TrackNumber(track);
  control_->DestinationFileName(path);
  control_->Rip();
  loop_.Run();
  progress_->End();
  return outcome_;
}

RipSession::Outcome RipSession::RipInto(int32_t track, OutputFile& output) {
  output.Create();
  // Registered only after Create holds the file: earlier, a signal could remove a part file of
  // another run. A direct destination is never registered, because the handler unlinks what it
  // finds.
  if (!output.Direct()) StopSignals::RemoveIfEndedAtOnce(output.Path());
  if (StopSignals::Received()) return {Outcome::End::Stopped, 0, {}};
  Outcome outcome = Rip(track, output.Path());
  // Forgotten before Commit, so that a signal ending the command at once does not remove a
  // complete file waiting for its rename.
  StopSignals::Forget(output.Path());
  if (outcome.end == Outcome::End::Done) output.Commit();
  return outcome;
}

void RipSession::Progress(int32_t percent) {
  // The signal is seen between two blocks: the rip stops after the one it is in.
  if (StopSignals::Received() && !cancelled_) {
    cancelled_ = true;
    control_->Cancel();
  }
  progress_->Show(percent);
}

void RipSession::Done() {
  End(Outcome::End::Done);
}

void RipSession::Aborted() {
  End(Outcome::End::Stopped);
}

void RipSession::Error(int32_t number, const std::string& text) {
  outcome_.number = number;
  outcome_.text = text;
  End(Outcome::End::Failed);
}

void RipSession::TagCodecs(const std::string& name) {
  catalogue.tags.push_back(name);
}

void RipSession::TagFormats(const std::string& description) {
  catalogue.formats.push_back(description);
}

void RipSession::End(Outcome::End how) {
  outcome_.end = how;
  loop_.Quit();
}

int UnfinishedRip(const RipSession::Outcome& outcome, OutputFile& output, long track,
                  const char* command, Fault failed, bool quiet) {
  // Abandoned before the cases part, since each of them leaves the function and two of them tell
  // what became of the file.
  const std::string left = output.Abandon();
  if (outcome.end == RipSession::Outcome::End::Stopped) {
    if (!quiet)
      std::fprintf(stderr, "corvane %s: stopped%s%s\n", command, left.empty() ? "" : "; ",
                   left.c_str());
    return StopSignals::ExitStatus();
  }
  // The reader of the stream went away: what it took was all that was wanted.
  if (output.Stdout() && OutputFile::StdoutGone()) return 128 + SIGPIPE;
  Fail(failed, {std::to_string(track), outcome.text + (left.empty() ? "" : "; " + left)},
       outcome.number);
}

}  // namespace cli

}  // namespace corvane
