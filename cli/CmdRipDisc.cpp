// corvane rip-disc: every audio track of a disc (or those asked for) to files named from
// the disc database's entry or the disc's CD-Text, with tags, a playlist, a cue sheet and
// a log, through the ripper control's public members only.
#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/AttachedImages.h"
#include "cli/Command.h"
#include "cli/DiscAccurateRip.h"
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
#include "cli/Values.h"

namespace corvane {

namespace {

// The cores this process may run on (taskset narrows them).
int Cores() {
  cpu_set_t set;
  // The result is at least 1, and a failed query also counts as one core, so the default number of
  // jobs is never 0.
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(CPU_COUNT(&set), 1);
  return 1;
}

// Each encoder beyond the first reads from a disc image of its own, on a drive letter of
// its own while it works: no more of them than there are letters free.
int FreeLetters(const std::vector<std::string>& taken) {
  int free = 0;
  // D to Z are 23 letters; with "D" and "E" taken, 21 are left. The entries of taken must be bare
  // letters: "D:" would not match and the letter would count as free.
  for (char letter = 'D'; letter <= 'Z'; ++letter)
    free += std::find(taken.begin(), taken.end(), std::string(1, letter)) == taken.end();
  return free;
}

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
  // Only a path that exists and is something else is refused; one that does not exist yet passes.
  if (::stat(plan.outputDir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
    throw cli::UsageError("--output-dir " + plan.outputDir + " is not a folder");

  // The record the whole command fills step by step: settings first, then drive, layout, ID,
  // lookup, names and tracks. It is declared before the report, the session and the rip, so it is
  // destroyed after them.
  cli::DiscRecord disc;
  disc.version = CORVANE_VERSION;
  disc.format = format.Word;
  const std::string extensions = format.Extensions;
  // Takes the first of the extensions listed between bars: "x|y" gives "x". Without a bar, find
  // returns npos and the whole text is taken.
  disc.extension = extensions.substr(0, extensions.find('|'));
  const int jobs = args.Has("--jobs") ? int(args.Number("--jobs")) : Cores();
  // The number of jobs is recorded even when it was not given and came from Cores(); it is the
  // number before the limit by free letters below.
  disc.settings = cli::SettingsOf(args, format.Word, {{"--jobs", std::to_string(jobs)}});
  disc.readOffset = *cli::ParseReadOffset(args.Text("--offset"));
  disc.verify = args.Flag("--verify");
  disc.verifyRetries = int32_t(args.Number("--verify-retries"));
  const std::unique_ptr<cli::DiscReport> report =
      cli::MakeDiscReport(disc, args.Flag("--json"), args.Quiet());

  cli::StopSignals signals;
  cli::AttachedImages images(args.List("--image"));
  cli::RipSession session(*report);
  corvane::cCorvane& control = session.Control();
  session.Start(args);
  settings.Apply(control, session.catalogue);
  control.ReadOffset(disc.readOffset);
  control.TestAndCopy(disc.verify);
  control.TestAndCopyRetries(disc.verifyRetries);
  const std::string letter = session.SelectChosen(args, images.Letters());
  disc.drive = letter + ":";
  disc.driveName = cli::InquiryName(control.GetDevicesXVal(control.DeviceIndex()));
  disc.layout = cli::DiscLayout::Read(control, disc.drive);
  // Computed even with --no-lookup, which still records the ID in the lookup result.
  disc.discId = cli::DiscId(disc.layout);
  // A track the disc lacks is told before the database is asked.
  cli::CheckTracks(disc.layout, plan);

  if (args.Flag("--no-lookup")) {
    disc.lookup.discId = disc.discId;
  } else {
    // The outcome is not tested here, unlike in the lookup command: a disc without an entry goes
    // on, and Choose takes the layout as its other source of names.
    disc.lookup = cli::LookUp(cli::LookupRequest::From(args, letter[0]), disc.discId);
  }
  // Choose needs the lookup and the layout, and Plan comes after it so that the names are in the
  // record by then.
  disc.names = cli::DiscNames::Choose(disc.lookup, disc.layout);
  cli::Plan(disc, plan);
  // True when every track of the plan is a data track, and also when the plan has no tracks at
  // all, since 0 equals 0.
  if (disc.With(cli::TrackRecord::Result::Data).size() == disc.tracks.size())
    cli::Fail(cli::Fault::NoAudio, {disc.drive});

  control.ConvertTo(format.Format);
  // Start and length of 0 set no range, so whole tracks are converted.
  control.ConvertStartFromSec(0);
  control.ConvertLengthSec(0);
  cli::DiscRip::Choices choices;
  choices.force = args.Flag("--force");
  choices.keepPartial = args.Flag("--keep-partial");
  // The 1 is the encoder that needs no letter of its own. With 16 jobs asked for and 3 letters
  // free, 4 run; with none free, one still does.
  choices.jobs = std::min(jobs, 1 + FreeLetters(session.DriveLetters()));
  // Plain pointers: args and settings must live as long as the rip, which they do, as both outlive
  // it in this function.
  choices.args = &args;
  choices.settings = &settings;
  cli::DiscAccurateRip accurateRip(disc.accurateRip);
  cli::DiscRip rip(disc, session, *report, accurateRip, choices);
  // Asked while the tracks are read; a database out of reach fails no rip.
  if (args.Flag("--no-lookup")) {
    // --no-lookup turns off both databases and is tested first, so it is the reason recorded when
    // both flags are given.
    accurateRip.Skip("--no-lookup");
  } else if (args.Flag("--no-accuraterip")) {
    accurateRip.Skip("--no-accuraterip");
  } else {
    // A corvane::Error from reading the disc's AccurateRip data or starting the query is recorded
    // as a lookup error and the rip goes on. Other exceptions are not caught here.
    try {
      accurateRip.Start(control.AccurateRipDisc(), args.Text("--accuraterip-url"),
                        args.Has("--timeout") ? args.Number("--timeout") : cli::kDefaultTimeout);
    } catch (const corvane::Error& e) {
      accurateRip.LookupError(e.Number(), e.Text());
    }
  }
  // The exit status is the rip's own; what the AccurateRip query came to does not change it here.
  return rip.Run();
}

// TemplateFields() is called while this object is initialised, so it must not rely on an object of
// another source file that is itself initialised at run time: the order between files is not
// fixed.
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
    "the folder the tracks share, named ARTIST - ALBUM. Each track's checksums (CRC32, "
    "AccurateRip v1 and v2) are compared with the AccurateRip database (unless --no-lookup "
    "or --no-accuraterip): Accurately ripped (confidence N), Not in database, or Mismatch; "
    "a database out of reach fails no rip. With --verify each track is read twice and "
    "compared. The log ends in a checksum of itself (corvane check-log). While the disc is "
    "read, track after track, up to --jobs tracks are encoded at once. The fields of --name: " +
        cli::TemplateFields() +
        ". Text from the database or the disc is made safe for file names: no / or \\, no "
        "characters file systems refuse, no leading dots, at most 200 bytes a name. Exit "
        "status: 0 every track ripped, 1 one failed (or, with --verify, had sectors that "
        "never read the same twice), 2 usage, 130 stopped by Ctrl-C.",
    Run,
});

}  // namespace

}  // namespace corvane
