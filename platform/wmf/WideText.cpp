/*
 * Both conversions go one code point at a time: decode it, move the index past the units it took,
 * and encode it in the other form, so a fault costs a replacement character and never ends the
 * conversion.
 */
#include "platform/wmf/WideText.h"

#include <cstdint>

namespace corvane {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The code point starting at text[i]; i moves past it.
char32_t NextFromUtf8(std::string_view text, size_t& i) {
  // Through uint8_t, because a signed char would turn bytes from 0x80 up into negative numbers.
  auto byte = [&](size_t k) { return uint8_t(text[k]); };
  uint8_t lead = byte(i++);
  if (lead < 0x80) return lead;
  struct Form {
    uint8_t mask, value;
    int trail;
    char32_t least;
  };
  static constexpr Form kForms[] = {
      {0xE0, 0xC0, 1, 0x80}, {0xF0, 0xE0, 2, 0x800}, {0xF8, 0xF0, 3, 0x10000}};
  for (const Form& f : kForms) {
    if ((lead & f.mask) != f.value) continue;
    char32_t c = lead & uint8_t(~f.mask);
    for (int t = 0; t < f.trail; ++t) {
      // The byte that breaks a sequence is left unread and starts the next code point: E2 82 41
      // gives U+FFFD, then "A".
      if (i >= text.size() || (byte(i) & 0xC0) != 0x80) return kReplacement;
      c = (c << 6) | (byte(i++) & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not text.
    if (c < f.least || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return kReplacement;
    return c;
  }
  // A stray trail byte (0x80 to 0xBF) or a lead from 0xF8 up matches no form and is replaced
  // alone.
  return kReplacement;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::u16string WideFromUtf8(std::string_view text) {
  std::u16string out;
  // Enough for any input: one to three bytes give one unit, four give two.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t c = NextFromUtf8(text, i);
    if (c < 0x10000) {
      out += char16_t(c);
    } else {
      // U+1F600 leaves 0xF600, which splits into D83D and DE00.
      c -= 0x10000;
      out += char16_t(0xD800 | (c >> 10));
      out += char16_t(0xDC00 | (c & 0x3FF));
    }
  }
  return out;
}

std::string Utf8FromWide(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // The ++i consumes the low half, so the loop doesn't meet it again as a lone surrogate.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    AppendUtf8(out, c);
  }
  return out;
}

}  // namespace corvane
