// The names rip-disc makes from text of the database and the disc, the name template, and
// the --tracks list: one row per case.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/FileNames.h"
#include "cli/Values.h"
#include "cli/TrackList.h"

namespace corvane {

namespace {

// Checks only the shape of the bytes: a lead byte followed by the right number of continuation
// bytes. An overlong form such as C0 AF would still pass, but a name cut in the middle of a
// character fails, because its last lead byte lacks a follower.
bool ValidUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    // The top bits of the lead byte give the length: C3 >> 5 is 6, so 2 bytes; E2 >> 4 is 14, so
    // 3; F0 >> 3 is 30, so 4. A continuation byte such as A9 matches none of them and gives 0.
    size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    // The length is tested before the followers are read, so text[i + k] stays inside the string.
    // A zero length has to return here, since i would never advance.
    if (n == 0 || i + n > text.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

// Separators and reserved characters become "_", control characters and broken bytes vanish, runs
// of dots shrink to one, and dots or blanks at either end go. "../../etc/passwd" thus passes
// through ".._.._etc_passwd" and "._._etc_passwd" to "_._etc_passwd".
TEST(FileNames, TextBecomesOneSafeComponent) {
  struct Row {
    std::string text, name;
  };
  const std::string e = "\xC3\xA9";  // é
  // The C1 row splits its literal after \x85 because a hex escape takes every hex digit that
  // follows, and the "c" of "control" is one.
  for (const Row& r : {
           Row{"AC/DC", "AC_DC"},
           Row{"back\\slash", "back_slash"},
           Row{"..", ""},
           Row{"../../etc/passwd", "_._etc_passwd"},
           Row{"...Hidden", "Hidden"},
           Row{"Wait... what", "Wait. what"},
           Row{"Tab\there\nnew\x01line\x7f", "Tabherenewline"},
           Row{"C1\xC2\x85" "control", "C1control"},
           Row{"What? <Yes> \"No\" a:b *|", "What_ _Yes_ _No_ a_b __"},
           Row{"  leading blanks", "leading blanks"},
           Row{"trailing. . . ", "trailing"},
           Row{"Caf" + e, "Caf" + e},
           Row{"broken \xC3 byte \xFF", "broken  byte"},
           Row{"", ""},
           Row{"\x01\x02", ""},
       }) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(cli::SafeName(r.text), r.name);
  }
}

// Unlike in a file name, tabs and line breaks turn into blanks here, one for each character, so
// "\r\n" leaves two. U+00A0 lies just past the C1 range and stays.
TEST(FileNames, TextIsPrintableWithNoControlCharacters) {
  struct Row {
    std::string text, printable;
  };
  for (const Row& r : {
           Row{"Plain title", "Plain title"},
           Row{"Hells Bells\tX", "Hells Bells X"},
           Row{"Line\nbreak\r\nand more", "Line break  and more"},
           // A terminal's escape sequences lose their escape and bell: nothing left acts.
           Row{"x\x1b]0;PWNED\x07\x1b[2J", "x]0;PWNED[2J"},
           // C1 codes are what a Windows code page meant by those bytes (CSI becomes a
           // harmless angle quote), or nothing where it has no character.
           Row{"DEL\x7f and C1 \xc2\x9b in UTF-8", "DEL and C1 \xe2\x80\xba in UTF-8"},
           Row{"Don\xc2\x92t \xc2\x93Quoted\xc2\x94 \xc2\x80uro\xc2\x81",
               "Don\xe2\x80\x99t \xe2\x80\x9cQuoted\xe2\x80\x9d \xe2\x82\xacuro"},
           Row{"Caf\xc3\xa9 \xc2\xa0kept", "Caf\xc3\xa9 \xc2\xa0kept"},
       }) {
    EXPECT_EQ(cli::Printable(r.text), r.printable) << r.text;
  }
}

// JSON is UTF-8 whatever a path holds: a byte that is no part of a character is U+FFFD.
TEST(FileNames, JsonTextIsValidUtf8) {
  struct Row {
    std::string text, json;
  };
  for (const Row& r : {
           Row{"plain \"quoted\" \\ tab\t", "\"plain \\\"quoted\\\" \\\\ tab\\t\""},
           Row{"Caf\xc3\xa9 \xe2\x82\xac", "\"Caf\xc3\xa9 \xe2\x82\xac\""},
           Row{"bad\xff" "dir/\xc3", "\"bad\\ufffddir/\\ufffd\""},
           Row{"over\xc0\xaf" "long", "\"over\\ufffd\\ufffdlong\""},
           Row{"\x01", "\"\\u0001\""},
       }) {
    EXPECT_EQ(cli::JsonString(r.text), r.json) << r.text;
  }
}

TEST(FileNames, ANameIsCutAt200BytesBetweenCharacters) {
  const std::string e = "\xC3\xA9";
  std::string longText;
  for (int i = 0; i < 150; ++i) longText += e;
  // The 300 bytes of "é" cut evenly at 200. With "x" in front, 99 characters reach 1 + 198 = 199
  // bytes and one more would make 201, hence the lower bound of 199.
  for (const std::string& text : {longText, "x" + longText, std::string(300, 'a')}) {
    std::string name = cli::SafeName(text);
    EXPECT_LE(name.size(), 200u);
    EXPECT_GE(name.size(), 199u);
    EXPECT_TRUE(ValidUtf8(name)) << name;
  }
}

TEST(FileNames, TheTemplateLaysTheFilesOut) {
  cli::NameFields f;
  f.albumArtist = "Ensemble/Band";
  f.album = "Songs";
  f.artist = "Voice";
  f.title = "AC/DC: Live?";
  f.number = 3;
  f.count = 12;
  f.year = "2003";
  f.genre = "Rock";
  f.discId = "2a0b3c04";
  f.extension = "mp3";
  struct Row {
    std::string form, path;
  };
  std::string overlong(300, 'x');
  // Only a slash of the template separates folders; the one in "Ensemble/Band" is replaced. The
  // track number is padded to two digits, and a component's leading dot goes even when the
  // template wrote it, so ".03.mp3" becomes "03.mp3".
  for (const Row& r : {
           Row{"%A - %T/%n - %t.%e", "Ensemble_Band - Songs/03 - AC_DC_ Live_.mp3"},
           Row{"%y/%g/%d/%N-%n %a.%e", "2003/Rock/2a0b3c04/12-03 Voice.mp3"},
           Row{"100%% %t.%e", "100% AC_DC_ Live_.mp3"},
           Row{"%T/.%n.%e", "Songs/03.mp3"},
       }) {
    SCOPED_TRACE(r.form);
    EXPECT_EQ(cli::CheckTemplate(r.form), "");
    EXPECT_EQ(cli::ExpandTemplate(r.form, f), r.path);
  }
  // The extension outlives a cut, and an empty component becomes "_".
  f.title = overlong;
  // "03 - " takes 5 bytes and ".mp3" 4, so 191 of the 300 x's remain in the 200.
  std::string cut = cli::ExpandTemplate("%n - %t.%e", f);
  EXPECT_EQ(cut.size(), 200u);
  EXPECT_EQ(cut.substr(cut.size() - 4), ".mp3");
  f.album = "...";
  // Without the "_" this path would start with a slash and so be absolute.
  EXPECT_EQ(cli::ExpandTemplate("%T/%n.%e", f), "_/03.mp3");
}

TEST(FileNames, TemplatesThatLeaveTheFolderOrNameNoFieldAreRefused) {
  // CheckTemplate answers with a message, and an empty one means accepted. Refused are an empty or
  // absolute form, "." and ".." components, empty components, an unknown letter and a lone % at
  // the end.
  for (const std::string form :
       {"", "/abs/%t.%e", "../%t.%e", "a/../%t", "./%t", "a//b", "a/", "%t.%x", "%t%"}) {
    SCOPED_TRACE(form);
    EXPECT_NE(cli::CheckTemplate(form), "");
  }
}

TEST(FileNames, EqualNamesBecomeDistinctAsCaseBlindFileSystemsSeeThem) {
  std::vector<std::string> paths = {"A/Same.wav", "A/same.wav", "A/Same.wav", "B/Same.wav",
                                    "A/noext"};
  cli::MakeDistinct(paths);
  // The number goes before the extension and counts on through the clashing names, while each
  // keeps its own case. The folder is part of the comparison, so B/Same.wav needs no number.
  EXPECT_EQ(paths, (std::vector<std::string>{"A/Same.wav", "A/same (2).wav", "A/Same (3).wav",
                                             "B/Same.wav", "A/noext"}));
  std::vector<std::string> bare = {"x", "x", "d.d/x"};
  cli::MakeDistinct(bare);
  EXPECT_EQ(bare, (std::vector<std::string>{"x", "x (2)", "d.d/x"}));
  // A name of the full 200 bytes makes room for its number, cut between characters.
  std::string full;
  while (full.size() + 2 + 4 <= 200) full += "\xc3\x84";  // Ä
  // The loop stops at 98 characters, 196 bytes, which ".wav" brings to exactly 200. Adding " (2)"
  // needs 4 more bytes, so two whole characters have to give way.
  std::vector<std::string> longest = {"A/" + full + ".wav", "A/" + full + ".wav"};
  cli::MakeDistinct(longest);
  const std::string second = longest[1].substr(2);
  EXPECT_LE(second.size(), 200u);
  EXPECT_EQ(second.substr(second.size() - 8), " (2).wav");
  // SafeName drops broken bytes, so half a character left by the cut would make the two strings
  // differ.
  EXPECT_EQ(cli::SafeName(second), second) << "cut inside a character";
}

TEST(TrackList, FormsTakenAndRefused) {
  struct Row {
    std::string text;
    std::vector<int> tracks;  // empty: refused
  };
  // Tracks come back ascending and without duplicates, whatever the order of the text: "5,1,3-4,4"
  // gives 1, 3, 4, 5. Numbers run from 1 to 99, and a range may hold one track but not run
  // backwards.
  for (const Row& r : {
           Row{"3", {3}},
           Row{"1,3-5", {1, 3, 4, 5}},
           Row{"5,1,3-4,4", {1, 3, 4, 5}},
           Row{"1-1", {1}},
           Row{"1-99", {}},  // filled below
           Row{"", {}},
           Row{"0", {}},
           Row{"100", {}},
           Row{"5-3", {}},
           Row{"1,,2", {}},
           Row{"1-", {}},
           Row{"-2", {}},
           Row{"a", {}},
           Row{" 1", {}},
       }) {
    SCOPED_TRACE(r.text);
    std::vector<int> expected = r.tracks;
    // The row's empty list would otherwise mean that "1-99" is refused.
    if (r.text == "1-99")
      for (int n = 1; n <= 99; ++n) expected.push_back(n);
    EXPECT_EQ(cli::ParseTrackList(r.text), expected);
    // Holds the two functions together: CheckTrackList has no complaint exactly when
    // ParseTrackList returns tracks.
    EXPECT_EQ(cli::CheckTrackList(r.text).empty(), !expected.empty());
  }
}

}  // namespace

}  // namespace corvane
