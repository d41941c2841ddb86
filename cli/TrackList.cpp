/*
 * Reads a comma-separated list of track numbers and ranges into a set, which drops duplicates and
 * sorts. Both public functions run the same reader: one hands on its reason for refusal, the other
 * gives the numbers.
 */
#include "cli/TrackList.h"

#include <set>

#include "cli/Values.h"

namespace corvane {

namespace cli {

namespace {

constexpr long kLastTrack = 99;

bool Number(const std::string& text, long& n) {
  return !text.empty() && text[0] != '-' && ParseWholeNumber(text, n) && n >= 1 && n <= kLastTrack;
}

// Every number of the list into `numbers`; the reason it cannot be read otherwise.
std::string Read(const std::string& text, std::set<int>& numbers) {
  const std::string usage = "takes track numbers 1 to 99 and ranges of them: 1,3-5";
  if (text.empty()) return usage;
  for (size_t at = 0;;) {
    // At the last item end is npos, so substr takes the rest. After a trailing comma the item is
    // empty, and Number refuses it.
    const size_t end = text.find(',', at);
    const std::string item = text.substr(at, end - at);
    // Only the first dash splits: "1-3-5" leaves "3-5", which is no whole number.
    const size_t dash = item.find('-');
    long first = 0, last = 0;
    if (dash == std::string::npos) {
      if (!Number(item, first)) return usage;
      last = first;
    } else if (!Number(item.substr(0, dash), first) || !Number(item.substr(dash + 1), last)) {
      return usage;
    }
    if (last < first)
      return "takes ranges from the lower number up (" + std::to_string(last) + "-" +
             std::to_string(first) + ")";
    for (long n = first; n <= last; ++n) numbers.insert(int(n));
    if (end == std::string::npos) return "";
    at = end + 1;
  }
}

}  // namespace

std::string CheckTrackList(const std::string& text) {
  std::set<int> numbers;
  return Read(text, numbers);
}

std::vector<int> ParseTrackList(const std::string& text) {
  std::set<int> numbers;
  // A refused list such as "1,x" has already put 1 into the set, so the set is dropped.
  if (!Read(text, numbers).empty()) return {};
  return {numbers.begin(), numbers.end()};
}

}  // namespace cli

}  // namespace corvane
