// The lookup's table of contents and CDDB disc ID, from a READ TOC reply in MSF form of the
// input's bytes. Only descriptors inside the reply may count, and the disc ID is always
// eight hexadecimal digits.
#include <algorithm>
#include <cctype>
#include <string>

#include "drivectl/cCDROM.h"
#include "drivectl/mdlMMC.h"
#include "support/Check.h"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TOCTable table = TOCTableFromReply(data, size);
  size_t held = size < 4 ? 0 : std::min<size_t>(size, 2 + (data[0] << 8 | data[1]));
  size_t descriptors = held < 4 ? 0 : (held - 4) / 8;
  FUZZ_CHECK(table.TrackCount <= TOCTable::kMaxTracks);
  FUZZ_CHECK(table.TrackCount == 0 || table.TrackCount + 1u <= descriptors);
  for (size_t i = 0; i < table.TrackCount; ++i) {
    const TOCEntry& e = table.Entries[i];
    const uint8_t* d = data + 4 + 8 * i;
    FUZZ_CHECK(e.TrackNumber == i + 1);
    FUZZ_CHECK(e.StartM == d[5] && e.StartS == d[6] && e.StartF == d[7]);
    FUZZ_CHECK(e.EndM == d[13] && e.EndS == d[14] && e.EndF == d[15]);
    FUZZ_CHECK(e.StartLBA == cCDROM::MSF2LBA(e.StartM, e.StartS, e.StartF, false));
  }
  std::string id = DiscIDFromReply(data, size);
  FUZZ_CHECK(id.size() == 8);
  for (char c : id) FUZZ_CHECK(std::isxdigit(static_cast<unsigned char>(c)) && !std::islower(c));
  return 0;
}
