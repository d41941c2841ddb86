// corvane read: a track's raw PCM (s16le, stereo, 44.1 kHz) to a file or to standard output:
// a rip to headerless WAV in the CD's own shape, through the ripper control's public members.
#include <string>
#include <vector>

#include "cli/AttachedImages.h"
#include "cli/Command.h"
#include "cli/DriveChoice.h"
#include "cli/Failure.h"
#include "cli/OutputFile.h"
#include "cli/RipSession.h"
#include "cli/StopSignals.h"
#include "cli/Values.h"
#include "corvane/CdAudio.h"

namespace corvane {

namespace {

int Run(const cli::Args& args) {
  if (!args.Words().empty()) throw cli::UsageError("unexpected word \"" + args.Words()[0] + "\"");
  const long track = args.Number("--track");
  cli::OutputFile output(args.Text("--output"), args.Flag("--force"), args.Flag("--keep-partial"));

  cli::StopSignals signals;
  cli::AttachedImages images(args.List("--image"));
  cli::Progress quiet(true);
  cli::RipSession session(quiet);
  corvane::cCorvane& control = session.Control();
  session.Start(args);
  control.ReadOffset(*cli::ParseReadOffset(args.Text("--offset")));
  const std::string letter = session.SelectChosen(args, images.Letters());
  session.AudioTrackFrames(int32_t(track), letter);
  // The CD's own shape without a header: the samples as the disc holds them.
  control.SetWAVVals(corvane::kCdSampleRate, corvane::kCdChannels, corvane::kCdBitsPerSample);
  control.WAVHeader(false);
  control.ConvertTo(corvane::CONVERT_TO_WAV);

  const cli::RipSession::Outcome outcome = session.RipInto(int32_t(track), output);
  if (outcome.end == cli::RipSession::Outcome::End::Done) return 0;
  return cli::UnfinishedRip(outcome, output, track, "read", cli::Fault::ReadFailed, args.Quiet());
}

const cli::Registrar kRegistrar({
    "read",
    cli::kRead,
    "",
    "reads one track's raw PCM (16-bit little-endian stereo at 44.1 kHz), as the disc holds "
    "it, to a file or to standard output.",
    "",
    Run,
});

}  // namespace

}  // namespace corvane
