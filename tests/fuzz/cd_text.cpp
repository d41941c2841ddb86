// The CD-Text pack reader, on a READ TOC/PMA/ATIP reply of the input's bytes and on the
// same bytes as bare packs. Every text it gives must be UTF-8, whatever the packs hold.
#include <string>

#include "cdrom/cCDText.h"
#include "support/Check.h"

namespace corvane {

namespace fuzz {

namespace {

bool IsUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : 3;
    if ((c >= 0x80 && c < 0xC0) || c >= 0xF8 || s.size() - i <= extra) return false;
    for (size_t k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += extra + 1;
  }
  return true;
}

constexpr cCDText::Kind kKinds[] = {
    cCDText::TITLE,   cCDText::PERFORMER, cCDText::SONGWRITER, cCDText::COMPOSER, cCDText::ARRANGER,
    cCDText::MESSAGE, cCDText::DISC_ID,   cCDText::GENRE,      cCDText::UPC_ISRC,
};

void Walk(const cCDText& text) {
  bool any = false;
  for (int b = 0; b < 8; ++b)
    if (const auto& block = text.BlockAt(b)) {
      for (const auto& [key, value] : block->texts) {
        FUZZ_CHECK(!value.empty());
        FUZZ_CHECK(key.second >= 0 && key.second <= 127);
        any = true;
      }
    }
  FUZZ_CHECK(text.Empty() == !any);
  for (cCDText::Kind kind : kKinds)
    for (int track = 0; track <= 127; ++track) FUZZ_CHECK(IsUtf8(text.Text(kind, track)));
}

}  // namespace

}  // namespace fuzz

}  // namespace corvane

using namespace corvane;
using namespace corvane::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Walk(cCDText::FromReply(data, size));
  Walk(cCDText::FromPacks(data, size));
  return 0;
}
