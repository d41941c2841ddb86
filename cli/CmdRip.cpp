// corvane rip: one track of a drive to a file (or to standard output), through the ripper
// control's public members only.
#include <cstdio>
#include <string>

#include "cli/AttachedImages.h"
#include "cli/Command.h"
#include "cli/DriveChoice.h"
#include "cli/Failure.h"
#include "cli/Formats.h"
#include "cli/OutputFile.h"
#include "cli/Progress.h"
#include "cli/RipSession.h"
#include "cli/RipSettings.h"
#include "cli/RipTags.h"
#include "cli/StopSignals.h"
#include "cli/Values.h"
#include "corvane/CdAudio.h"

namespace corvane {

namespace {

// Minutes are not carried into hours: 3725 seconds gives "62:05". Even the largest int32_t needs
// 11 characters, so 16 are enough.
std::string MinutesSeconds(int32_t seconds) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d", seconds / 60, seconds % 60);
  return text;
}

int Run(const cli::Args& args) {
  if (!args.Words().empty()) throw cli::UsageError("unexpected word \"" + args.Words()[0] + "\"");
  const std::string name = args.Text("--output");
  cli::OutputFile output(name, args.Flag("--force"), args.Flag("--keep-partial"));
  const corvane::OutputFormat& format = cli::ChooseFormat(args, name);
  const std::string where = output.Stdout() ? "standard output" : name;
  // Both checks of what the format needs come before an image is attached or a drive is opened, so
  // an output that cannot work is refused without touching the disc.
  if (format.Needs == corvane::OUTPUT_SEEKABLE && !output.Seekable())
    throw cli::UsageError(std::string(format.Name) + " writes its header last and needs a " +
                          "file; " + where + " cannot take it (" + cli::StreamingFormatNames() +
                          " can)");
  if (format.Needs == corvane::OUTPUT_REGULAR && !output.Regular())
    throw cli::UsageError(std::string(format.Name) + " reads back what it wrote and needs a " +
                          "file; " + where + " is none");
  // Settings, tags and numbers are taken from the command line before the session exists; the
  // parts that need the control are applied further down.
  const cli::RipSettings settings(args, format);
  const cli::RipTags tags = cli::RipTags::From(args);
  const long track = args.Number("--track");
  const long start = args.Number("--start");
  const long length = args.Number("--length");

  cli::StopSignals signals;
  cli::AttachedImages images(args.List("--image"));
  // The session is given this object, so it is declared first and outlives it.
  cli::Progress progress(args.Quiet());
  cli::RipSession session(progress);
  corvane::cCorvane& control = session.Control();
  session.Start(args);
  settings.Apply(control, session.catalogue);
  control.ReadOffset(*cli::ParseReadOffset(args.Text("--offset")));
  const std::string letter = session.SelectChosen(args, images.Letters());

  const int32_t frames = session.AudioTrackFrames(int32_t(track), letter);
  const int32_t tracks = control.TrackCount();
  // A start the track does not reach would rip the whole track.
  const int32_t seconds = frames / corvane::kCdFramesPerSecond;
  // The division above drops a started second: at 75 frames a second, a track of 15074 frames
  // counts as 200 seconds, so --start 200 is refused although 74 frames follow it. A start of 0
  // passes even for a track shorter than a second.
  if (start > 0 && start >= seconds)
    cli::Fail(cli::Fault::StartPastEnd, {std::to_string(start), std::to_string(track),
                                         MinutesSeconds(seconds), std::to_string(seconds)});

  // Applied only now because the tags take the disc's track count, which is known once the drive
  // is selected.
  tags.Apply(control, int32_t(track), tracks, format);
  control.ConvertTo(format.Format);
  control.ConvertStartFromSec(int32_t(start));
  // A length of 0 means no range was asked for. For a track of 200 seconds, --start 30 alone makes
  // the progress call below (200, 30), while --start 30 --length 20 makes it (20, 0).
  control.ConvertLengthSec(int32_t(length));
  // What the percentages stand for, to tell the speed from them: a range's count from its
  // start, a plain start's from the track's.
  progress.Start(length > 0 ? double(length) : double(seconds), length > 0 ? 0.0 : double(start));

  const cli::RipSession::Outcome outcome = session.RipInto(int32_t(track), output);
  using End = cli::RipSession::Outcome::End;
  if (outcome.end == End::Done) {
    // The message goes to standard error because standard output may be carrying the audio itself.
    if (!args.Quiet())
      std::fprintf(stderr, "corvane rip: track %ld -> %s\n", track,
                   output.Stdout() ? "standard output" : name.c_str());
    return 0;
  }
  // Reached for each ending other than Done; the exit status is the one UnfinishedRip returns.
  return cli::UnfinishedRip(outcome, output, track, "rip", cli::Fault::RipFailed, args.Quiet());
}

const cli::Registrar kRegistrar({
    "rip",
    cli::kRip,
    "",
    "rips one track of a disc to a file: WAV, MP3, Ogg Vorbis, Monkey's Audio or WMA.",
    "An existing file is kept unless --force is given. The file is written as FILE.part and "
    "renamed when complete; a rip that fails or is stopped (Ctrl-C, SIGTERM, SIGHUP) "
    "removes it, unless --keep-partial is given. A stop ends the rip after the block it is "
    "in; a second signal is ignored while the file is closed, a third ends the rip at once "
    "and removes the part file.",
    Run,
});

}  // namespace

}  // namespace corvane
