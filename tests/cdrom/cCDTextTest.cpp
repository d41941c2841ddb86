// The reader of CD-Text packs: against the packs the virtual drive makes from a sheet, with
// libcdio's reader as the judge, and against packs made by hand for what discs and drives
// get wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "cdrom/cCDText.h"
#include "fixtures/CdioJudge.h"
#include "fixtures/DiscInfoSheets.h"
#include "fixtures/PatternDisc.h"
#include "fixtures/ScsiCommand.h"
#include "fixtures/SheetDisc.h"
#include "platform/SubcodeCrc.h"

namespace corvane {

using Bytes = std::vector<uint8_t>;
using Texts = std::map<std::pair<int, int>, std::string>;

namespace {

constexpr cCDText::Kind kKinds[] = {cCDText::TITLE,    cCDText::PERFORMER, cCDText::SONGWRITER,
                                    cCDText::COMPOSER, cCDText::ARRANGER,  cCDText::MESSAGE,
                                    cCDText::DISC_ID,  cCDText::GENRE,     cCDText::UPC_ISRC};

// Every text the reader gives for the disc and tracks 1 to `last`, the genre left out.
Texts TextsOf(const cCDText& text, int last) {
  // A text that is missing and one that is empty look the same in this map, so a test that expects
  // a text to be dropped just leaves its key out. Track 0 stands for the disc. The genre is left
  // to its own checks because it pairs a code with a text.
  Texts texts;
  for (cCDText::Kind kind : kKinds)
    for (int track = 0; track <= last; ++track)
      if (kind != cCDText::GENRE)
        if (std::string t = text.Text(kind, track); !t.empty()) texts[{kind, track}] = t;
  return texts;
}

// The drive's CD-Text reply, header and all.
Bytes ReadCdTextReply(char letter, uint16_t allocation = 0xFFFF) {
  // The command is READ TOC with format 5, CD-Text. The allocation length goes out high byte first
  // in bytes 7 and 8.
  testutil::DriveHandleFor handle(letter);
  auto r = testutil::SendCommand(
      handle.Get(), {0x43, 0, 5, 0, 0, 0, 0, uint8_t(allocation >> 8), uint8_t(allocation), 0},
      allocation);
  // These are EXPECT and not ASSERT because a fatal assertion needs a function that returns void.
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.status, 0);
  // Cut to what was transferred, so that the size is the drive's answer and not the allocation of
  // up to 65,535 bytes. The test of a disc without text compares the whole reply and depends on
  // this.
  return Bytes(r.data.begin(), r.data.begin() + r.transferred);
}

// One pack: type, track, sequence, block and character position, up to 12 text bytes.
Bytes Pack(uint8_t type, uint8_t track, uint8_t sequence, uint8_t blockPosition,
           const std::string& text) {
  // Four header bytes, twelve of text and two of check word. Text beyond twelve bytes is cut and a
  // shorter one is followed by zeros, which also end it. Callers whose text holds zeros must pass
  // a std::string built with its length, or it stops at the first zero.
  Bytes p(18, 0);
  p[0] = type, p[1] = track, p[2] = sequence, p[3] = blockPosition;
  std::copy_n(text.begin(), std::min<size_t>(text.size(), 12), p.begin() + 4);
  // The check word covers the first 16 bytes, so it is made once they are all in place. It is
  // stored high byte first.
  uint16_t crc = platform::SubcodeCrc(p.data(), 16);
  p[16] = uint8_t(crc >> 8);
  p[17] = uint8_t(crc);
  return p;
}

Bytes Join(std::initializer_list<Bytes> packs) {
  Bytes all;
  for (const Bytes& p : packs) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// `packs` of block `block` and the block's three size packs behind them: character set,
// tracks, the count of each pack type, the last sequence number, the language.
Bytes WithSizePacks(Bytes packs, uint8_t block, uint8_t charset, uint8_t first, uint8_t last,
                    uint8_t language) {
  // 36 bytes make exactly three packs of twelve. Numbers written here go into the slots of `block`
  // alone; those of the other blocks stay zero.
  std::string info(36, '\0');
  info[0] = char(charset);
  info[1] = char(first);
  info[2] = char(last);
  uint8_t sequence = 0;
  // The block number is in bits 4 to 6 of the fourth byte, below the flag for two-byte characters:
  // 0x80 is block 0 and 0x10 is block 1. This filter lets the function run again on its own result
  // to add a second block, without counting the first block's packs.
  for (size_t at = 0; at + 18 <= packs.size(); at += 18)
    if (((packs[at + 3] >> 4) & 7) == block) {
      // The counts start at byte 4, one for each type: 0x80 goes to byte 4, 0x81 to byte 5 and
      // 0x8F to byte 19.
      ++info[4 + (packs[at] - 0x80)];
      // The last matching pack decides, so the packs of a block must come in rising sequence. Text
      // packs 0 to 3 give 4 here; the size packs then take 4, 5 and 6, and 6 is noted as the
      // block's last number.
      sequence = uint8_t(packs[at + 2] + 1);
    }
  info[4 + 15] = 3;
  info[20 + block] = char(sequence + 2);
  info[28 + block] = char(language);
  for (int i = 0; i < 3; ++i) {
    // In a size pack the track byte holds the part number, 0 to 2, and the character position
    // stays 0.
    Bytes p = Pack(0x8F, uint8_t(i), uint8_t(sequence + i), uint8_t(block << 4),
                   info.substr(size_t(12 * i), 12));
    packs.insert(packs.end(), p.begin(), p.end());
  }
  return packs;
}

}  // namespace

TEST(SubcodeCrc, IsTheInvertedCcittCrcFromZero) {
  // CRC-16 with polynomial 0x1021 from 0 gives 0x31C3 for "123456789"; discs store it
  // inverted.
  const char* check = "123456789";
  // 0x31C3 with all bits turned is 0xCE3C. The length 9 keeps the string's closing zero out of the
  // sum.
  EXPECT_EQ(platform::SubcodeCrc(reinterpret_cast<const uint8_t*>(check), 9), 0xCE3C);
}

TEST(cCDText, FindsInTheVirtualDrivesPacksWhatLibcdioFinds) {
  testutil::SheetDisc disc(testutil::kRichSheet,
                           testutil::PatternBytes(size_t(testutil::kRichSheetBlocks) * 2352, 7));
  Bytes reply = ReadCdTextReply(disc.Letter());
  ASSERT_GT(reply.size(), 4u);
  const Texts expected = testutil::RichSheetTexts();

  // libcdio gets the packs alone, so the four header bytes come off; FromReply below takes the
  // reply with its header. Both must match the same expected map, so an error shared by the drive
  // and the reader would still show against the judge.
  testutil::CdioView cdio = testutil::CdioFromPacks(Bytes(reply.begin() + 4, reply.end()));
  ASSERT_TRUE(cdio.opened);
  EXPECT_EQ(cdio.firstTrack, 1);
  EXPECT_EQ(cdio.lastTrack, 3);
  EXPECT_EQ(cdio.texts, expected);
  EXPECT_EQ(cdio.genre, 14);

  cCDText text = cCDText::FromReply(reply.data(), reply.size());
  EXPECT_EQ(text.BadPacks(), 0);
  EXPECT_EQ(TextsOf(text, 3), expected);
  ASSERT_TRUE(text.BlockAt(0));
  EXPECT_EQ(text.BlockAt(0)->genre, 14);
  EXPECT_EQ(text.BlockAt(0)->language, 0x09);
  EXPECT_EQ(text.BlockAt(0)->charset, cCDText::kISO8859_1);
  // The sheet spells it "jazz"; the name read back for code 14 has a capital.
  EXPECT_EQ(text.Text(cCDText::GENRE, 0), "Jazz");
  for (int b = 1; b < 8; ++b) EXPECT_FALSE(text.BlockAt(b));

  // libcdio's own reading of the sheet says the same of the disc, where the sheet is ASCII
  // (it reads sheets as ISO-8859-1).
  testutil::CdioView sheet = testutil::CdioFromSheet(disc.CuePath());
  ASSERT_TRUE(sheet.opened);
  int compared = 0;
  for (const auto& [key, value] : sheet.texts) {
    bool ascii = std::all_of(value.begin(), value.end(), [](char c) { return c > 0; });
    // The genre is passed over because the expected map holds none, and at() below would throw for
    // it. For other keys that throw is wanted: a text only the sheet's reading has fails the test.
    if (key.first == 0x87 || !ascii) continue;
    EXPECT_EQ(expected.at(key), value) << std::hex << key.first << " " << key.second;
    ++compared;
  }
  // Without a minimum the loop could skip every text and the test would still pass.
  EXPECT_GE(compared, 10);
}

TEST(cCDText, AGenreTextThatNamesNoGenreIsKeptWithCodeNotDefined) {
  std::string sheet = testutil::kRichSheet;
  // Six characters are replaced: the word and both its quotes.
  sheet.replace(sheet.find("\"jazz\""), 6, "\"Polka Punk\"");
  testutil::SheetDisc disc(sheet,
                           testutil::PatternBytes(size_t(testutil::kRichSheetBlocks) * 2352, 7));
  Bytes reply = ReadCdTextReply(disc.Letter());
  testutil::CdioView cdio = testutil::CdioFromPacks(Bytes(reply.begin() + 4, reply.end()));
  EXPECT_EQ(cdio.genre, 1);
  EXPECT_EQ(cdio.texts.at({0x87, 0}), "Polka Punk");
  cCDText text = cCDText::FromReply(reply.data(), reply.size());
  EXPECT_EQ(text.BlockAt(0)->genre, 1);
  EXPECT_EQ(text.Text(cCDText::GENRE, 0), "Polka Punk");
}

TEST(cCDText, ADiscWithoutTextGivesTheHeaderAloneAndNoText) {
  testutil::PatternDisc disc;
  Bytes reply = ReadCdTextReply(disc.Letter());
  // The length field holds 2 because it counts the bytes behind itself, here just the two that end
  // the header.
  EXPECT_EQ(reply, (Bytes{0x00, 0x02, 0x00, 0x00}));
  cCDText text = cCDText::FromReply(reply.data(), reply.size());
  EXPECT_TRUE(text.Empty());
  EXPECT_EQ(text.Text(cCDText::TITLE, 0), "");
}

TEST(cCDText, TextsRunAcrossPacksAndAPackMayEndOneAndStartTheNext) {
  // "Album" "One" "Two" "Three": the first pack holds the end of "One" and the start of
  // "Two"; the second starts inside "Two" (track 2, 2 characters before).
  Bytes packs = WithSizePacks(Join({Pack(0x80, 0, 0, 0x00, std::string("Album\0One\0Tw", 12)),
                                    Pack(0x80, 2, 1, 0x02, std::string("o\0Three\0", 8)),
                                    Pack(0x81, 0, 2, 0x00, std::string("A performer ", 12)),
                                    Pack(0x81, 0, 3, 0x0C, std::string("whose name r", 12)),
                                    Pack(0x81, 0, 4, 0x0F, std::string("uns long\0", 9))}),
                              0, 0x00, 1, 3, 0x09);
  // No pack names track 3: "Three" gets its number by counting on from track 2 at the zero that
  // ends "Two". The position field stops at 15, so the performer's third pack says 0x0F although
  // 24 characters come before it.
  cCDText text = cCDText::FromPacks(packs.data(), packs.size());
  const Texts expected = {{{0x80, 0}, "Album"},
                          {{0x80, 1}, "One"},
                          {{0x80, 2}, "Two"},
                          {{0x80, 3}, "Three"},
                          {{0x81, 0}, "A performer whose name runs long"}};
  EXPECT_EQ(TextsOf(text, 3), expected);
  testutil::CdioView cdio = testutil::CdioFromPacks(packs);
  ASSERT_TRUE(cdio.opened);
  EXPECT_EQ(cdio.texts, expected);
}

TEST(cCDText, APackWithABadCheckWordIsSkippedWithTheTextsItHeld) {
  Bytes good = WithSizePacks(Join({Pack(0x80, 0, 0, 0x00, std::string("Album title ", 12)),
                                   Pack(0x80, 0, 1, 0x0C, std::string("long\0First\0S", 12)),
                                   Pack(0x80, 2, 2, 0x01, std::string("econd\0Third\0", 12)),
                                   Pack(0x80, 4, 3, 0x00, std::string("Fourth\0", 7))}),
                             0, 0x00, 1, 4, 0x09);
  struct Row {
    const char* what;
    size_t damagedPack;  // -1: none
    Texts expected;
  };
  const Row rows[] = {
      {"none damaged",
       size_t(-1),
       {{{0x80, 0}, "Album title long"},
        {{0x80, 1}, "First"},
        {{0x80, 2}, "Second"},
        {{0x80, 3}, "Third"},
        {{0x80, 4}, "Fourth"}}},
      // The album's end and track 1 are lost with it; track 2's text started there too.
      {"second", 1, {{{0x80, 3}, "Third"}, {{0x80, 4}, "Fourth"}}},
      {"first",
       0,
       {{{0x80, 1}, "First"}, {{0x80, 2}, "Second"}, {{0x80, 3}, "Third"}, {{0x80, 4}, "Fourth"}}},
      {"last text",
       3,
       {{{0x80, 0}, "Album title long"},
        {{0x80, 1}, "First"},
        {{0x80, 2}, "Second"},
        {{0x80, 3}, "Third"}}},
  };
  for (const Row& row : rows) {
    // How the rows follow from the packs: with the second pack gone, "Album title " has no end and
    // "econd" starts at position 1, which shows its beginning is missing, so both are dropped.
    // "Third" survives because its pack names track 2 and one zero leads to track 3. With the
    // first gone, "long" is dropped likewise and "First" stays.
    SCOPED_TRACE(row.what);
    Bytes packs = good;
    // Byte 9 is the sixth text character. In the second pack this turns "First" into "first",
    // which still looks like a good text, so only the check word can give it away.
    if (row.damagedPack != size_t(-1)) packs[row.damagedPack * 18 + 9] ^= 0x20;
    cCDText text = cCDText::FromPacks(packs.data(), packs.size());
    EXPECT_EQ(TextsOf(text, 4), row.expected);
    EXPECT_EQ(text.BadPacks(), row.damagedPack == size_t(-1) ? 0 : 1);
  }
}

TEST(cCDText, APackMissingFromTheMiddleOfALongTextDropsThatText) {
  // Both packs around the lost one say "15 or more characters before": only the sequence
  // numbers tell that one went missing.
  Bytes packs = Join({Pack(0x80, 0, 0, 0x00, std::string("A very long ", 12)),
                      Pack(0x80, 0, 1, 0x0C, std::string("album title ", 12)),
                      Pack(0x80, 0, 3, 0x0F, std::string("the end\0One\0", 12))});
  // There are no size packs here, and the reader has to manage without them. "One" is kept since
  // it begins inside the last pack, after the zero that ends the broken album title.
  cCDText text = cCDText::FromPacks(packs.data(), packs.size());
  EXPECT_EQ(TextsOf(text, 1), (Texts{{{0x80, 1}, "One"}}));
}

TEST(cCDText, ATabStandsForTheTextOfTheTrackBefore) {
  Bytes packs = WithSizePacks(Join({Pack(0x81, 0, 0, 0x00, std::string("Band\0Singer\0", 12)),
                                    Pack(0x81, 2, 1, 0x00, std::string("\t\0\t\0Other\0", 11))}),
                              0, 0x00, 1, 4, 0x09);
  // Track 3 repeats track 2, which is itself a tab, so tabs have to be resolved in track order for
  // "Singer" to reach both.
  const Texts expected = {{{0x81, 0}, "Band"},
                          {{0x81, 1}, "Singer"},
                          {{0x81, 2}, "Singer"},
                          {{0x81, 3}, "Singer"},
                          {{0x81, 4}, "Other"}};
  EXPECT_EQ(TextsOf(cCDText::FromPacks(packs.data(), packs.size()), 4), expected);
  EXPECT_EQ(testutil::CdioFromPacks(packs).texts, expected);
}

TEST(cCDText, TextsComeFromTheFirstBlockInACharacterSetItReads) {
  // Block 0 Japanese in two bytes a character, ended by two zero bytes; block 1 English.
  Bytes packs = WithSizePacks(
      WithSizePacks(
          Join({Pack(0x80, 0, 0, 0x80, std::string("\x93\xfa\x96\x7b\0\0\x88\xea\0\0", 10)),
                Pack(0x80, 0, 0, 0x10, std::string("Japan\0One\0", 10))}),
          0, 0x80, 1, 1, 0x69),
      1, 0x00, 1, 1, 0x09);
  cCDText text = cCDText::FromPacks(packs.data(), packs.size());
  // Block 0 is still kept with its raw bytes, though Text passes over it for block 1. Its title
  // takes bytes 0 to 3 and a double zero, so track 1 starts at byte 6. Ending texts at a single
  // zero would give track 1 an empty text instead of the two bytes expected here.
  ASSERT_TRUE(text.BlockAt(0));
  EXPECT_TRUE(text.BlockAt(0)->doubleByte);
  EXPECT_EQ(text.BlockAt(0)->charset, cCDText::kMSJIS);
  EXPECT_EQ(text.BlockAt(0)->texts.at({0x80, 1}), "\x88\xea");
  EXPECT_EQ(text.BlockAt(1)->language, 0x09);
  EXPECT_EQ(TextsOf(text, 1), (Texts{{{0x80, 0}, "Japan"}, {{0x80, 1}, "One"}}));
}

TEST(cCDText, AGenreIsItsCodeAndItsText) {
  struct Row {
    std::string item;  // code, text, end
    uint16_t code;
    const char* text;
  };
  // The code is two bytes, high byte first: 0x00 0x17 is 23. A text in the pack is given as it
  // stands; with none, the name of the code is used, as for 14. Codes 0 and 0x1234 have no name to
  // give, so the text is empty while the code is still kept.
  for (const Row& row : {Row{std::string("\0\x0e\0", 3), 14, "Jazz"},
                         Row{std::string("\0\x01Krautrock\0", 12), 1, "Krautrock"},
                         Row{std::string("\0\x17Hard\0", 7), 23, "Hard"},
                         Row{std::string("\0\0\0", 3), 0, ""},
                         Row{std::string("\x12\x34\0", 3), 0x1234, ""}}) {
    SCOPED_TRACE(row.code);
    Bytes packs = Pack(0x87, 0, 0, 0x00, row.item);
    cCDText text = cCDText::FromPacks(packs.data(), packs.size());
    ASSERT_TRUE(text.BlockAt(0));
    EXPECT_EQ(text.BlockAt(0)->genre, row.code);
    EXPECT_EQ(text.Text(cCDText::GENRE, 0), row.text);
  }
}

TEST(cCDText, AfterTheDiscTheTextsGoToTheFirstTrackTheSizePacksName) {
  // The first pack names just track 0, so "Three" could as well be track 1, where texts go when no
  // size packs are present. The first track, 3, is named only in the size packs, which stand
  // behind the texts they number.
  Bytes packs = WithSizePacks(Join({Pack(0x80, 0, 0, 0x00, std::string("Album\0Three\0", 12)),
                                    Pack(0x80, 4, 1, 0x00, std::string("Four\0", 5))}),
                              0, 0x00, 3, 4, 0x09);
  cCDText text = cCDText::FromPacks(packs.data(), packs.size());
  EXPECT_EQ(TextsOf(text, 4),
            (Texts{{{0x80, 0}, "Album"}, {{0x80, 3}, "Three"}, {{0x80, 4}, "Four"}}));
}

TEST(cCDText, RepliesAreReadNoFurtherThanTheyReachOrTheirLengthSays) {
  Bytes packs = Join({Pack(0x80, 0, 0, 0x00, std::string("Album\0One\0", 10)),
                      Pack(0x80, 2, 1, 0x00, std::string("Two\0", 4))});
  // Two packs are 36 bytes, and the two header bytes behind the length field make it 38.
  Bytes reply = {uint8_t((packs.size() + 2) >> 8), uint8_t(packs.size() + 2), 0, 0};
  reply.insert(reply.end(), packs.begin(), packs.end());
  const Texts both = {{{0x80, 0}, "Album"}, {{0x80, 1}, "One"}, {{0x80, 2}, "Two"}};
  const Texts first = {{{0x80, 0}, "Album"}, {{0x80, 1}, "One"}};
  EXPECT_EQ(TextsOf(cCDText::FromReply(reply.data(), reply.size()), 2), both);
  // A reply cut short by its buffer: the partial pack is not read.
  EXPECT_EQ(TextsOf(cCDText::FromReply(reply.data(), reply.size() - 1), 2), first);
  // A length that counts one pack.
  Bytes shorter = reply;
  // 20 is one pack of 18 bytes and the same two header bytes. The second pack is still in the
  // buffer but must not be read.
  shorter[0] = 0, shorter[1] = 20;
  EXPECT_EQ(TextsOf(cCDText::FromReply(shorter.data(), shorter.size()), 2), first);
  // At size 4 the header is whole and its length still promises two packs, so the buffer's size
  // has to win over it.
  for (size_t size : {0, 1, 3, 4})
    EXPECT_TRUE(cCDText::FromReply(reply.data(), size).Empty()) << size;
  EXPECT_TRUE(cCDText::FromReply(nullptr, 100).Empty());
}

}  // namespace corvane
