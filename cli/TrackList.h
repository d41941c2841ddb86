// The tracks --tracks names: numbers and ranges separated by commas ("1,3-5").
#pragma once

#include <string>
#include <vector>

namespace corvane {

namespace cli {

// Why a list is refused ("" when it is fine): not numbers 1 to 99 and ranges of them, or a
// range that runs backwards.
std::string CheckTrackList(const std::string& text);
// The numbers a list names, each once, in ascending order; empty for a refused list.
std::vector<int> ParseTrackList(const std::string& text);

}  // namespace cli

}  // namespace corvane
