// The ASF header fixer, on a file of the input's bytes (it reads the header FFmpeg's muxer
// wrote back from disk). Whatever the header holds, the file keeps its size and every byte
// behind the header; what it rewrites is a header that reads again, with the five content
// description fields in their own object.
#include <algorithm>
#include <string>

#include "platform/wmf/AsfHeader.h"
#include "support/Check.h"
#include "support/ScratchFolder.h"

namespace corvane {

namespace fuzz {

namespace {

uint64_t Le(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// The header's objects lie end to end, each at least a head long, as many as it counts.
bool HeaderReads(const std::vector<uint8_t>& file, uint64_t headerSize) {
  if (headerSize < 30 || headerSize > file.size()) return false;
  uint64_t count = Le(&file[24], 4), at = 30;
  for (uint64_t i = 0; i < count; ++i) {
    if (headerSize - at < 24) return false;
    uint64_t size = Le(&file[at + 16], 8);
    if (size < 24 || size > headerSize - at) return false;
    at += size;
  }
  return at == headerSize;
}

}  // namespace

}  // namespace fuzz

}  // namespace corvane

using namespace corvane;
using namespace corvane::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> before(data, data + size);
  std::string path = ScratchFolder::Get().Write("audio.wma", before);
  HRESULT result = platform::wmf::PlaceContentDescription(path);
  std::vector<uint8_t> after = ScratchFolder::Read(path);
  FUZZ_CHECK(after.size() == before.size());
  if (after == before) return 0;
  FUZZ_CHECK(result == S_OK);
  uint64_t headerSize = Le(&before[16], 8);
  FUZZ_CHECK(HeaderReads(before, headerSize) && HeaderReads(after, headerSize));
  FUZZ_CHECK(std::equal(after.begin(), after.begin() + 24, before.begin()));
  FUZZ_CHECK(
      std::equal(after.begin() + long(headerSize), after.end(), before.begin() + long(headerSize)));
  return 0;
}
