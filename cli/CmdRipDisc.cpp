// corvane rip-disc: every audio track of a disc (or those asked for) to files named from
// the disc database's entry or the disc's CD-Text, with tags, a playlist, a cue sheet and
// a log, through the ripper control's public members only.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "cli/AttachedImages.h"
#include "cli/Command.h"
#include "cli/DiscLayout.h"
#include "cli/DiscLookup.h"
#include "cli/DiscPlan.h"
#include "cli/DiscReport.h"
#include "cli/DiscRip.h"
#include "cli/DriveChoice.h"
#include "cli/Failure.h"
#include "cli/FileNames.h"
#include "cli/Formats.h"
#include "cli/RipSession.h"
#include "cli/RipSettings.h"
#include "cli/StopSignals.h"
#include "cli/TrackList.h"

namespace corvane {

namespace {

int Run(const cli::Args& args) {
  if (!args.Words().empty()) throw cli::UsageError("unexpected word \"" + args.Words()[0] + "\"");
  const corvane::OutputFormat& format = cli::FormatNamed(args.Text("--format"));
  const cli::RipSettings settings(args, format);
  cli::DiscPlan plan;
  plan.tracks = cli::ParseTrackList(args.Text("--tracks"));
  plan.hiddenTrack = args.Flag("--htoa");
  plan.outputDir = args.Text("--output-dir");
  plan.nameTemplate = args.Text("--name");
  struct stat st;
  if (::stat(plan.outputDir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
    throw cli::UsageError("--output-dir " + plan.outputDir + " is not a folder");

  cli::DiscRecord disc;
  disc.version = CORVANE_VERSION;
  disc.format = format.Word;
  const std::string extensions = format.Extensions;
  disc.extension = extensions.substr(0, extensions.find('|'));
  disc.settings = cli::SettingsOf(args, format.Word);
  const std::unique_ptr<cli::DiscReport> report =
      cli::MakeDiscReport(disc, args.Flag("--json"), args.Quiet());

  cli::StopSignals signals;
  cli::AttachedImages images(args.List("--image"));
  cli::RipSession session(*report);
  corvane::cCorvane& control = session.Control();
  session.Start(args);
  settings.Apply(control, session.catalogue);
  const std::string letter = session.SelectChosen(args, images.Letters());
  disc.drive = letter + ":";
  disc.driveName = cli::InquiryName(control.GetDevicesXVal(control.DeviceIndex()));
  disc.layout = cli::DiscLayout::Read(control, disc.drive);
  disc.discId = cli::DiscId(disc.layout);
  // A track the disc lacks is told before the database is asked.
  cli::CheckTracks(disc.layout, plan);

  if (args.Flag("--no-lookup")) {
    disc.lookup.discId = disc.discId;
  } else {
    cli::LookupRequest request;
    request.drive = letter[0];
    request.server = args.Text("--server");
    request.port = args.Has("--port") ? args.Number("--port") : 0;
    request.timeout = args.Has("--timeout") ? args.Number("--timeout") : 0;
    disc.lookup = cli::LookUp(request, disc.discId);
  }
  disc.names = cli::DiscNames::Choose(disc.lookup, disc.layout);
  cli::Plan(disc, plan);
  if (disc.With(cli::TrackRecord::Result::Data).size() == disc.tracks.size())
    cli::Fail(cli::Fault::NoAudio, {disc.drive});

  control.ConvertTo(format.Format);
  control.ConvertStartFromSec(0);
  control.ConvertLengthSec(0);
  cli::DiscRip rip(disc, session, *report, args.Flag("--force"), args.Flag("--keep-partial"));
  return rip.Run();
}

const cli::Registrar kRegistrar({
    "rip-disc",
    cli::kRipDisc,
    "",
    "rips every audio track of a disc (or those of --tracks) to files named from the disc "
    "database's entry or the disc's CD-Text, with tags, an M3U playlist, a cue sheet and a "
    "log.",
    "The names come from the CDDB database's entry for the disc (unless --no-lookup); what "
    "it lacks from the disc's CD-Text; what neither gives is Unknown Artist, Unknown Album "
    "and Track NN. Data tracks are skipped. A track that fails is reported and the others "
    "are still ripped. Files are written as NAME.part and renamed when complete; existing "
    "files are kept unless --force is given. The playlist, the cue sheet and the log go into "
    "the folder the tracks share, named ARTIST - ALBUM. The fields of --name: " +
        cli::TemplateFields() +
        ". Text from the database or the disc is made safe for file names: no / or \\, no "
        "characters file systems refuse, no leading dots, at most 200 bytes a name. Exit "
        "status: 0 every track ripped, 1 one failed, 2 usage, 130 stopped by Ctrl-C.",
    Run,
});

}  // namespace

}  // namespace corvane
