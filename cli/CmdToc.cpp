// corvane toc: a disc's table of contents and what the disc says of itself (pregaps, ISRCs,
// catalogue number, hidden track, CD-Text), through the ripper control's public members.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/AttachedImages.h"
#include "cli/Command.h"
#include "cli/DiscLayout.h"
#include "cli/DriveChoice.h"
#include "cli/Failure.h"
#include "cli/RipSession.h"
#include "cli/Values.h"

namespace corvane {

namespace {

using cli::DiscLayout;
using cli::JsonString;
using cli::TrackLayout;

// Cuts the result at 255 characters. Texts of free length, such as CD-Text and the catalogue
// number, are therefore joined on with + by the callers. The values go to a C format, so strings
// must be passed as c_str().
std::string Printed(const char* form, auto... values) {
  char line[256];
  std::snprintf(line, sizeof line, form, values...);
  return line;
}

std::string JsonTexts(const cli::Texts& texts, bool disc) {
  std::string out = "{";
  for (size_t k = 0; k < cli::kTextKinds; ++k) {
    // For a track, kinds that belong to the disc alone are left out; kinds that apply but are
    // empty are still written, as "".
    if (!disc && !cli::kTextKindRows[k].perTrack) continue;
    // The comma depends on what has been written, not on k, because the first kinds may have been
    // skipped.
    out += std::string(out.size() > 1 ? ", " : "") + JsonString(cli::kTextKindRows[k].key) +
           ": " + JsonString(texts[k]);
  }
  return out + "}";
}

std::string Json(const DiscLayout& disc) {
  std::string out = "{\"tracks\": [";
  for (const TrackLayout& t : disc.tracks) {
    // The first track is recognised by its address, so t has to stay a reference into disc.tracks;
    // a copy would put a comma before it.
    out += Printed("%s{\"number\": %d, \"type\": \"%s\", \"start_lba\": %d, "
                   "\"length_sectors\": %d, \"pregap_sectors\": ",
                   &t == &disc.tracks.front() ? "" : ", ", t.number, t.audio ? "audio" : "data",
                   t.start, t.sectors);
    // A pregap that is not known is null, which keeps it apart from a known pregap of 0 sectors.
    // Text shows it as "?".
    out += (t.pregap ? std::to_string(*t.pregap) : "null") + ", \"isrc\": " + JsonString(t.isrc) +
           ", \"cdtext\": " + JsonTexts(t.text, false) + "}";
  }
  out += Printed("], \"leadout_lba\": %d, \"catalog\": ", disc.leadout) +
         JsonString(disc.catalog) + Printed(", \"hidden_track_sectors\": %d", disc.hidden) +
         ", \"cdtext\": " + JsonTexts(disc.text, true) + "}\n";
  return out;
}

std::string Text(const DiscLayout& disc) {
  std::string out = " track  type     start  sectors  length    pregap  ISRC\n";
  for (const TrackLayout& t : disc.tracks) {
    // Without an ISRC the row would end in blanks, which the loop below strips.
    std::string line =
        Printed("%6d  %-5s %8d %8d   %s  %8s  %s", t.number, t.audio ? "audio" : "data", t.start,
                t.sectors, cli::FramesMinSec(t.sectors).c_str(),
                t.pregap ? cli::FramesMsf(*t.pregap).c_str() : "?", t.isrc.c_str());
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
  // Ten characters and a field of twelve end at column 22, as the start column does (6 + 2 + 5 + 1
  // + 8), so the lead-out lines up under the track starts.
  out += Printed(" lead-out %12d\n", disc.leadout);
  if (disc.hidden > 0)
    out += "hidden track: " + cli::FramesMsf(disc.hidden) + " before track 1 (" +
           std::to_string(disc.hidden) + " sectors; rip --track 0 or rip-disc --htoa)\n";
  if (!disc.catalog.empty()) out += "catalogue number: " + disc.catalog + "\n";
  // Tells a drive that cannot read CD-Text from a disc that has none, for which nothing is
  // printed.
  if (!disc.textReadable) out += "CD-Text: the drive cannot read it\n";
  // Shared by all calls of add, so the heading appears once, before the first text found, and not
  // at all when there is none.
  bool any = false;
  auto add = [&](const std::string& who, const cli::Texts& texts, bool isDisc) {
    for (size_t k = 0; k < cli::kTextKinds; ++k) {
      if (texts[k].empty() || (!isDisc && !cli::kTextKindRows[k].perTrack)) continue;
      if (!any) out += "CD-Text:\n";
      any = true;
      // The text is joined on outside Printed, so a long one is not cut.
      out += Printed("  %-9s %-11s ", who.c_str(), cli::kTextKindRows[k].label) + texts[k] + "\n";
    }
  };
  add("disc", disc.text, true);
  for (const TrackLayout& t : disc.tracks) add("track " + std::to_string(t.number), t.text, false);
  return out;
}

int Run(const cli::Args& args) {
  if (!args.Words().empty()) throw cli::UsageError("unexpected word \"" + args.Words()[0] + "\"");
  cli::AttachedImages images(args.List("--image"));
  cli::Progress quiet(true);
  cli::RipSession session(quiet);
  session.Start(args);
  const std::string letter = session.SelectChosen(args, images.Letters());
  const DiscLayout disc = DiscLayout::Read(session.Control(), letter + ":");
  // The whole answer is built before it is written, so an error while reading the disc leaves
  // standard output empty.
  std::fputs((args.Flag("--json") ? Json(disc) : Text(disc)).c_str(), stdout);
  return 0;
}

const cli::Registrar kRegistrar({
    "toc",
    cli::kToc,
    "",
    "shows a disc's table of contents: each track's number, type, first sector, length, "
    "pregap and ISRC, the disc's catalogue number, a hidden track before track 1, and the "
    "CD-Text.",
    "",
    Run,
});

}  // namespace

}  // namespace corvane
