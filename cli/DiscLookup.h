// The disc's entry in a CDDB-protocol database: the one place the tool asks for it, so
// that the commands see an outcome and texts, never the protocol.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/Args.h"
#include "cli/DiscLayout.h"

namespace corvane {

namespace cli {

// Seconds the server may stay silent, unless told.
constexpr long kDefaultTimeout = 8;

struct LookupRequest {
  char drive = 0;      // the drive's letter
  std::string server;  // empty: the lookup control's own
  long port = 0;       // 0: the lookup control's own
  long timeout = 0;    // seconds; 0: the lookup control's own

  // The request for the disc in `drive` as --server, --port and --timeout ask it.
  static LookupRequest From(const Args& args, char drive);
};

struct LookupResult {
  enum class Outcome {
    Skipped,  // not asked for (--no-lookup)
    Found,    // an entry
    NoEntry,  // the database has none for this disc
    Failed,   // the server could not be asked, or its answer not read
  };
  Outcome outcome = Outcome::Skipped;
  std::string discId;  // 8 hexadecimal digits, lower case, as the database names entries
  std::string category;
  std::string artist, album, year, genre;  // year and genre from DYEAR and DGENRE
  std::vector<std::string> titles;  // by the entry's track order: item 0 is the first track
  std::string reason;               // why it failed
};

// The word an outcome is told by in JSON and the log: "skipped", "found", "no-entry",
// "failed".
const char* OutcomeWord(LookupResult::Outcome outcome);

// The disc ID of the layout, as CDDB computes it from the table of contents (every track,
// data tracks too, and the lead-out).
std::string DiscId(const DiscLayout& disc);

// Asks the database, through the lookup control, for the disc in drive `request.drive`,
// whose ID is `discId`; serves the thread's event loop until the answer is in.
LookupResult LookUp(const LookupRequest& request, const std::string& discId);

}  // namespace cli

}  // namespace corvane
