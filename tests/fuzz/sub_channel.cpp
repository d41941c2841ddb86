// The sub-channel readers: the formatted Q behind a sector, and the catalogue number and
// ISRC replies of READ SUB-CHANNEL, on the input's bytes. What they accept must be what
// their contracts promise.
#include <algorithm>
#include <string>

#include "cdrom/mdlSubChannel.h"
#include "corvane/CdAudio.h"
#include "support/Check.h"

namespace corvane {

namespace fuzz {

namespace {

bool Digits(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

}  // namespace fuzz

}  // namespace corvane

using namespace corvane;
using namespace corvane::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SubQ q;
  if (ReadFormattedQ(data, size, q)) {
    FUZZ_CHECK(size >= 12);
    FUZZ_CHECK(q.track <= 99 || q.track == 0xAA);
    FUZZ_CHECK(q.index <= 99 && q.control <= 15);
    FUZZ_CHECK(q.absolute >= -kCdLeadInFrames && q.absolute <= kCdLastLba);
  }
  std::string mcn = CatalogFromReply(data, size);
  FUZZ_CHECK(mcn.empty() || (mcn.size() == 13 && Digits(mcn) && mcn != std::string(13, '0')));
  std::string isrc = IsrcFromReply(data, size);
  if (!isrc.empty()) {
    FUZZ_CHECK(isrc.size() == 12 && Digits(isrc.substr(5)));
    FUZZ_CHECK(std::all_of(isrc.begin(), isrc.begin() + 5, [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
    }));
  }
  return 0;
}
