#include "cli/DiscLookup.h"

#include <cstdio>

namespace corvane {

namespace cli {

const char* OutcomeWord(LookupResult::Outcome outcome) {
  switch (outcome) {
    case LookupResult::Outcome::Skipped:
      return "skipped";
    case LookupResult::Outcome::Found:
      return "found";
    case LookupResult::Outcome::NoEntry:
      return "no-entry";
    case LookupResult::Outcome::Failed:
      break;
  }
  return "failed";
}

std::string DiscId(const DiscLayout& disc) {
  // Times count from the disc's start, two seconds before block 0.
  constexpr int32_t kLeadIn = 150, kFramesPerSecond = 75;
  uint32_t digits = 0;
  for (const TrackLayout& track : disc.tracks)
    for (uint32_t seconds = uint32_t(track.start + kLeadIn) / kFramesPerSecond; seconds > 0;
         seconds /= 10)
      digits += seconds % 10;
  const uint32_t length =
      uint32_t(disc.leadout + kLeadIn) / kFramesPerSecond -
      uint32_t(disc.tracks.empty() ? 0 : disc.tracks.front().start + kLeadIn) / kFramesPerSecond;
  const uint32_t id = (digits % 255) << 24 | length << 8 | uint32_t(disc.tracks.size());
  char text[16];
  std::snprintf(text, sizeof text, "%08x", id);
  return text;
}

LookupResult LookUp(const LookupRequest&, const std::string& discId) {
  // The lookup control is not part of the library yet.
  LookupResult result;
  result.outcome = LookupResult::Outcome::Failed;
  result.discId = discId;
  result.reason = "this build of corvane has no disc database lookup yet (--no-lookup goes "
                  "without)";
  return result;
}

}  // namespace cli

}  // namespace corvane
