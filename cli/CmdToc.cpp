// corvane [--image FILE.cue]... toc [--drive N] [--json]: a disc's table of contents, as
// the pass-through backend reads it.
#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "cdrom/cdSPTI.h"
#include "cli/AttachedImages.h"
#include "cli/Command.h"

namespace corvane {

namespace {

std::string MinutesSeconds(int32_t sectors) {
  char text[32];
  int32_t seconds = std::max(sectors, 0) / 75;
  std::snprintf(text, sizeof text, "%02d:%02d", seconds / 60, seconds % 60);
  return text;
}

int Run(cli::Args& args, const cli::Globals& globals) {
  bool json = args.Flag("--json");
  bool chosen = args.Has("--drive");
  long drive = args.Number("--drive", 0, 0, 25);
  if (!args.Rest().empty()) throw cli::UsageError("toc takes no words");
  cli::AttachedImages images(globals.images);
  cdSPTI spti;
  if (spti.InitMe() != CDACCESS_OK) throw std::runtime_error("no CD drive found");
  // Without --drive, the first image named on the command line is the disc meant.
  if (!chosen && !images.Letters().empty())
    for (int32_t i = 0; i < spti.DeviceCount(); ++i)
      if (spti.DeviceChar(i) == std::string(1, images.Letters().front())) drive = i;
  if (spti.SelectDevice(int32_t(drive)) != CDACCESS_OK)
    throw std::runtime_error("there is no drive " + std::to_string(drive) + " (drives 0 to " +
                             std::to_string(spti.DeviceCount() - 1) + ")");
  cTOCRef toc;
  if (spti.GetTOC(toc) != CDACCESS_OK || !toc)
    throw std::runtime_error("cannot read the table of contents of " +
                             spti.DeviceChar(int32_t(drive)) +
                             ": (no disc, or the drive is not ready)");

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

cli::Registrar registrar({"toc", "toc [--drive N] [--json]", Run});

}  // namespace

}  // namespace corvane
