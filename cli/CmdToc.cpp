// corvane toc: a disc's table of contents, as the pass-through backend reads it.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cdrom/cdSPTI.h"
#include "cli/AttachedImages.h"
#include "cli/Command.h"
#include "cli/DriveChoice.h"
#include "cli/Failure.h"

namespace corvane {

namespace {

std::string MinutesSeconds(int32_t sectors) {
  char text[32];
  int32_t seconds = std::max(sectors, 0) / 75;
  std::snprintf(text, sizeof text, "%02d:%02d", seconds / 60, seconds % 60);
  return text;
}

int Run(const cli::Args& args) {
  if (!args.Words().empty()) throw cli::UsageError("unexpected word \"" + args.Words()[0] + "\"");
  const bool json = args.Flag("--json");
  cli::AttachedImages images(args.List("--image"));
  cdSPTI spti;
  std::vector<std::string> letters;
  if (spti.InitMe() == CDACCESS_OK)
    for (int32_t i = 0; i < spti.DeviceCount(); ++i) letters.push_back(spti.DeviceChar(i));
  const int32_t drive = cli::ChooseDrive(args, letters, images.Letters());
  const std::string letter = letters[size_t(drive)] + ":";
  if (spti.SelectDevice(drive) != CDACCESS_OK) cli::Fail(cli::Fault::CannotSelect, {letter});
  cTOCRef toc;
  if (spti.GetTOC(toc) != CDACCESS_OK || !toc || toc->TrackCount() < 2)
    cli::Fail(cli::Fault::NoDisc, {letter});

  int32_t last = toc->TrackCount() - 1;  // the last entry is the lead-out
  int32_t leadout = toc->Track(last + 1)->StartLBA();
  std::string out = json ? "{\"tracks\": [" : " track  type     start  sectors  length\n";
  bool first = true;
  for (int32_t i = 1; i <= last; ++i) {
    // An entry no descriptor filled (track 1 of a disc that starts at track 2) is no track.
    if (!toc->HoldsTrack(i)) continue;
    const cTOCTrack* t = toc->Track(i);
    int32_t start = t->StartLBA();
    int32_t length = toc->Track(i + 1)->StartLBA() - start;
    const char* type = t->IsAudio() ? "audio" : "data";
    char line[160];
    if (json)
      std::snprintf(line, sizeof line,
                    "%s{\"number\": %d, \"type\": \"%s\", \"start_lba\": %d, "
                    "\"length_sectors\": %d}",
                    first ? "" : ", ", t->TrackNumber(), type, start, length);
    else
      std::snprintf(line, sizeof line, "%6d  %-5s %8d %8d   %s\n", t->TrackNumber(), type, start,
                    length, MinutesSeconds(length).c_str());
    out += line;
    first = false;
  }
  char tail[64];
  std::snprintf(tail, sizeof tail, json ? "], \"leadout_lba\": %d}\n" : " lead-out %12d\n",
                leadout);
  out += tail;
  std::fputs(out.c_str(), stdout);
  return 0;
}

const cli::Registrar kRegistrar({
    "toc",
    cli::kToc,
    "",
    "shows a disc's table of contents: each track's number, type, first sector, length.",
    "",
    Run,
});

}  // namespace

}  // namespace corvane
