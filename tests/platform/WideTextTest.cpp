/*
 * Checks the conversion between UTF-8 and UTF-16 in both directions, for good text and for broken
 * input.
 */
#include <gtest/gtest.h>

#include "platform/wmf/WideText.h"

namespace corvane {

TEST(WideText, TurnsUtf8IntoUtf16AndBack) {
  struct Case {
    std::string utf8;
    std::u16string wide;
  };
  for (const Case& c : {Case{"", u""}, Case{"Title", u"Title"}, Case{"Dvořák", u"Dvořák"},
                        Case{"€ 5", u"€ 5"}, Case{"😀!", u"\xD83D\xDE00!"}}) {
    EXPECT_EQ(WideFromUtf8(c.utf8), c.wide) << c.utf8;
    EXPECT_EQ(Utf8FromWide(c.wide), c.utf8) << c.utf8;
  }
}

TEST(WideText, MarksWhatIsNotTextRatherThanDroppingIt) {
  struct Case {
    std::string utf8;
    std::u16string wide;
  };
  // Each broken sequence becomes one U+FFFD, even when it spans several bytes: overlong C0 AF, the
  // encoded surrogate ED A0 80, and the cut-off E2 82, whose following x survives.
  for (const Case& c :
       {Case{"a\xFF"
             "b",
             u"a\xFFFD"
             "b"},
        Case{"\xC3", u"\xFFFD"}, Case{"\xC0\xAF", u"\xFFFD"}, Case{"\xED\xA0\x80", u"\xFFFD"},
        Case{"\xE2\x82"
             "x",
             u"\xFFFDx"}})
    EXPECT_EQ(WideFromUtf8(c.utf8), c.wide);
  // A lone surrogate half becomes the same mark, in UTF-8 EF BF BD.
  EXPECT_EQ(Utf8FromWide(u"a\xD800"
                         "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(Utf8FromWide(u"\xDE00"), "\xEF\xBF\xBD");
}

}  // namespace corvane
