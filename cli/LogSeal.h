// The rip log's last line: an SHA-256 of every byte above it, so that a log edited after it
// was written can be told. It is an integrity mark, not a signature: whoever edits a log can
// compute the line anew. Checked with `corvane check-log FILE`, or by hand:
//   head -n -1 FILE | sha256sum    (the digits the last line ends in)
#pragma once

#include <string>

namespace corvane {

namespace cli {

// The text with its checksum line after it; `text` ends in a newline.
std::string Sealed(const std::string& text);

enum class SealState {
  Intact,   // the last line is the checksum of the text above it
  Changed,  // it is not, or the checksum line is there but not as the last line
  Missing,  // the text holds no checksum line
};
SealState CheckSeal(const std::string& text);

}  // namespace cli

}  // namespace corvane
