// corvane lookup: the disc's entry in a CDDB-protocol database, through the lookup
// control: its disc ID, artist, album and titles.
#include <cstdio>
#include <string>

#include "cli/AttachedImages.h"
#include "cli/Command.h"
#include "cli/DiscLayout.h"
#include "cli/DiscLookup.h"
#include "cli/Failure.h"
#include "cli/RipSession.h"
#include "cli/Values.h"

namespace corvane {

namespace {

using Outcome = cli::LookupResult::Outcome;

// The titles are joined first, then set into the object in entry order. Fields the entry lacks are
// still written, as empty strings, so the keys do not vary; Text leaves out an empty year or genre
// instead.
std::string Json(const cli::LookupResult& entry) {
  std::string tracks;
  for (const std::string& title : entry.titles)
    tracks += (tracks.empty() ? "" : ", ") + cli::JsonString(title);
  return "{\"discid\": " + cli::JsonString(entry.discId) +
         ", \"category\": " + cli::JsonString(entry.category) +
         ", \"artist\": " + cli::JsonString(entry.artist) +
         ", \"album\": " + cli::JsonString(entry.album) +
         ", \"year\": " + cli::JsonString(entry.year) +
         ", \"genre\": " + cli::JsonString(entry.genre) + ", \"tracks\": [" + tracks + "]}\n";
}

std::string Text(const cli::LookupResult& entry) {
  std::string out = "disc ID:  " + entry.discId + " (" + entry.category + ")\nartist:   " +
                    entry.artist + "\nalbum:    " + entry.album + "\n";
  if (!entry.year.empty()) out += "year:     " + entry.year + "\n";
  if (!entry.genre.empty()) out += "genre:    " + entry.genre + "\n";
  for (size_t i = 0; i < entry.titles.size(); ++i) {
    char number[32];
    // Right-aligned to three places, so titles line up up to track 999: title 1 gets "  1  ". The
    // buffer holds the longest 64-bit number with room to spare.
    std::snprintf(number, sizeof number, "%3zu  ", i + 1);
    out += number + entry.titles[i] + "\n";
  }
  return out;
}

int Run(const cli::Args& args) {
  if (!args.Words().empty()) throw cli::UsageError("unexpected word \"" + args.Words()[0] + "\"");
  // Attached before the session starts and declared ahead of it, so the images are detached after
  // the session has been destroyed.
  cli::AttachedImages images(args.List("--image"));
  // The drive as every command chooses it; the ID of its disc from the ripper's table.
  cli::Progress quiet(true);
  cli::RipSession session(quiet);
  session.Start(args);
  const std::string letter = session.SelectChosen(args, images.Letters());
  const cli::DiscLayout disc = cli::DiscLayout::Read(session.Control(), letter + ":");
  // The database is asked with the ID computed from the layout just read, so the layout has to
  // come first.
  const cli::LookupResult entry =
      cli::LookUp(cli::LookupRequest::From(args, letter[0]), cli::DiscId(disc));
  // An outcome other than Found ends here, before anything goes to standard output. A disc the
  // database does not have is told apart from a lookup that went wrong, and both pass on the
  // entry's reason.
  if (entry.outcome != Outcome::Found)
    cli::Fail(entry.outcome == Outcome::NoEntry ? cli::Fault::NoEntry : cli::Fault::LookupFailed,
              {entry.reason});
  std::fputs((args.Flag("--json") ? Json(entry) : Text(entry)).c_str(), stdout);
  return 0;
}

const cli::Registrar kRegistrar({
    "lookup",
    cli::kLookup,
    "",
    "looks a disc up in a CDDB-protocol database and shows its entry: disc ID, artist, album "
    "and the track titles.",
    "",
    Run,
});

}  // namespace

}  // namespace corvane
