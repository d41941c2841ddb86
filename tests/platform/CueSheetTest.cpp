/*
 * Writes small cue sheets with the files they name into a temporary folder, loads them with
 * CueSheet::Load and checks the disc that results. Good sheets are compared by their tracks,
 * extents, lead-out and texts, bad ones by the line number and message of the error. WriteFiles
 * puts the files and the sheet in place before a load, because the loader looks at the named files
 * as well as at the sheet. Positions are in blocks, 75 to a second, counted from the start of the
 * disc.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "corvane/CdAudio.h"
#include "fixtures/ErrorCapture.h"
#include "fixtures/TestUtil.h"
#include "platform/devices/CueSheet.h"

namespace corvane {

using platform::CueSheet;
using Mode = CueSheet::TrackMode;
using ::testing::HasSubstr;

namespace {

// A file the sheet names: a BIN file of `bytes` bytes, or a WAVE file holding `bytes` of
// PCM in the given form.
struct SheetFile {
  const char* name;
  size_t bytes;
  // The defaults describe a WAVE file in CD form; a row overrides the rate and channels to get one
  // that is refused.
  bool wave = false;
  uint32_t rate = 44100;
  uint16_t channels = 2;
};

// The sheet is named disc.cue in each case, and the files land in the same folder, where the
// sheet's relative names are looked up.
void WriteFiles(const testutil::TempDir& dir, const std::vector<SheetFile>& files,
                const std::string& sheet) {
  for (const SheetFile& f : files) {
    std::vector<uint8_t> bytes(f.bytes, 0x11);
    if (f.wave)
      testutil::WriteWav(dir.File(f.name), bytes, f.rate, f.channels, 16);
    else
      testutil::WriteFile(dir.File(f.name), bytes);
  }
  // Binary mode keeps the CRLF line ends and the byte order mark of a row as written. The
  // temporary stream closes at the end of the statement, so the sheet is complete before it is
  // loaded.
  std::ofstream(dir.File("disc.cue"), std::ios::binary) << sheet;
}

constexpr size_t kSector = kCdSectorBytes;

// `begin` is the first block that belongs to the track, pregap included, and `start` is its INDEX
// 01. The two are equal for a track without a pregap.
struct Expected {
  int number;
  Mode mode;
  uint8_t control;
  int32_t begin, start;
};

// The lead-out is the length of the whole disc in blocks, including silence that no file holds.
struct GoodSheet {
  const char* what;
  std::vector<SheetFile> files;
  const char* sheet;
  std::vector<Expected> tracks;
  int32_t leadout;
};

// Times are minutes, seconds and frames, so 00:10:00 is block 750. A PREGAP moves what follows: in
// the third row 150 silent blocks put track 2's start at 900, track 3 at 1500 + 150 = 1650 and the
// lead-out at 2150. POSTGAP does the same after its track: 450 + 75 = 525. A WAVE file of 200
// sectors and 1000 bytes counts as 201, so 300 + 201 = 501. Control is 4 for data, and DCP with
// PRE gives 0x03.
const GoodSheet kGoodSheets[] = {
    {"one file, three tracks",
     {{"a.bin", 2000 * kSector}},
     "FILE \"a.bin\" BINARY\n"
     "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
     "  TRACK 02 AUDIO\n    INDEX 01 00:10:00\n"
     "  TRACK 03 AUDIO\n    INDEX 01 00:20:00\n",
     {{1, Mode::Audio, 0, 0, 0}, {2, Mode::Audio, 0, 750, 750}, {3, Mode::Audio, 0, 1500, 1500}},
     2000},
    {"a pregap held in the file (INDEX 00)",
     {{"a.bin", 2000 * kSector}},
     "FILE a.bin BINARY\n"
     "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
     "  TRACK 02 AUDIO\n    INDEX 00 00:08:00\n    INDEX 01 00:10:00\n",
     {{1, Mode::Audio, 0, 0, 0}, {2, Mode::Audio, 0, 600, 750}},
     2000},
    {"PREGAP: silence no file holds",
     {{"a.bin", 2000 * kSector}},
     "FILE \"a.bin\" BINARY\n"
     "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
     "  TRACK 02 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:10:00\n"
     "  TRACK 03 AUDIO\n    INDEX 01 00:20:00\n",
     {{1, Mode::Audio, 0, 0, 0}, {2, Mode::Audio, 0, 750, 900}, {3, Mode::Audio, 0, 1650, 1650}},
     2150},
    {"a data track first, then audio after a pregap",
     {{"a.bin", 1000 * kSector}},
     "FILE \"a.bin\" BINARY\n"
     "  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
     "  TRACK 02 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:05:00\n",
     {{1, Mode::Mode1, 4, 0, 0}, {2, Mode::Audio, 0, 375, 525}},
     1150},
    {"a BIN and a WAVE file; a short last sector counts",
     {{"a.bin", 300 * kSector}, {"b.wav", 200 * kSector + 1000, true}},
     "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
     "FILE \"b.wav\" WAVE\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:01:00\n",
     {{1, Mode::Audio, 0, 0, 0}, {2, Mode::Audio, 0, 300, 375}},
     501},
    {"a gap at the end of one file, its track starting in the next",
     {{"a.wav", 300 * kSector, true}, {"b.wav", 100 * kSector, true}},
     "FILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
     "  TRACK 02 AUDIO\n    INDEX 00 00:03:00\n"
     "FILE \"b.wav\" WAVE\n    INDEX 01 00:00:00\n",
     {{1, Mode::Audio, 0, 0, 0}, {2, Mode::Audio, 0, 225, 300}},
     400},
    {"texts, flags, POSTGAP, lower case, CRLF and a byte order mark",
     {{"a.bin", 1000 * kSector}},
     "\xEF\xBB\xBFREM GENRE \"Unbalanced\r\nTITLE \"Disc\"\r\nPERFORMER \"Someone\"\r\n"
     "file \"a.bin\" binary\r\n  track 01 audio\r\n    TITLE \"One\"\r\n    FLAGS DCP PRE\r\n"
     "    ISRC ABCDE1234567\r\n    index 01 00:00:00\r\n    POSTGAP 00:01:00\r\n"
     "  TRACK 02 AUDIO\r\n    INDEX 01 00:06:00\r\n",
     {{1, Mode::Audio, 0x03, 0, 0}, {2, Mode::Audio, 0, 525, 525}},
     1075},
    {"the first track's INDEX 01 two seconds into the file",
     {{"a.bin", 400 * kSector}},
     "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n",
     {{1, Mode::Audio, 0, 0, 150}},
     400},
};

TEST(CueSheet, LaysGoodSheetsOutAsADriveGivesThem) {
  for (const GoodSheet& row : kGoodSheets) {
    SCOPED_TRACE(row.what);
    testutil::TempDir dir;
    WriteFiles(dir, row.files, row.sheet);
    CueSheet sheet = CueSheet::Load(dir.File("disc.cue"));
    // Stops this test if the number of tracks differs, because the loop below indexes both lists.
    ASSERT_EQ(sheet.Tracks().size(), row.tracks.size());
    for (size_t i = 0; i < row.tracks.size(); ++i) {
      const Expected& e = row.tracks[i];
      const CueSheet::Track& t = sheet.Tracks()[i];
      EXPECT_EQ(t.number, e.number);
      EXPECT_EQ(t.mode, e.mode) << "track " << e.number;
      EXPECT_EQ(t.control, e.control) << "track " << e.number;
      EXPECT_EQ(t.begin, e.begin) << "track " << e.number;
      EXPECT_EQ(t.start, e.start) << "track " << e.number;
    }
    EXPECT_EQ(sheet.Leadout(), row.leadout);
    // The extents cover the disc without gaps or overlaps.
    int32_t next = 0;
    for (const CueSheet::Extent& x : sheet.Extents()) {
      EXPECT_EQ(x.lba, next);
      next += x.sectors;
    }
    EXPECT_EQ(next, row.leadout);
  }
}

TEST(CueSheet, PregapSilenceAndFileSectorsLieWhereTheSheetSays) {
  testutil::TempDir dir;
  WriteFiles(dir, {{"a.bin", 1000 * kSector}, {"b.wav", 10 * kSector, true}},
             "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
             "  TRACK 02 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:05:00\n"
             "FILE \"b.wav\" WAVE\n  TRACK 03 AUDIO\n    INDEX 01 00:00:00\n");
  CueSheet sheet = CueSheet::Load(dir.File("disc.cue"));
  // `file` is an index into the sheet's files, or -1 for silence. `fileSector` is where in that
  // file the run begins.
  struct Run {
    int32_t lba, sectors;
    int file;
    int64_t fileSector;
  };
  // The pregap splits a.bin in two: blocks 0 to 374 come from its start, 375 to 524 are silent,
  // and 525 to 1149 continue at file sector 375 with the remaining 625. The ten sectors of b.wav
  // follow at 1150.
  std::vector<Run> expected = {
      {0, 375, 0, 0}, {375, 150, -1, 0}, {525, 625, 0, 375}, {1150, 10, 1, 0}};
  ASSERT_EQ(sheet.Extents().size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(sheet.Extents()[i].lba, expected[i].lba);
    EXPECT_EQ(sheet.Extents()[i].sectors, expected[i].sectors);
    EXPECT_EQ(sheet.Extents()[i].file, expected[i].file);
    // A silent run reads from no file, so its file sector is not compared.
    if (expected[i].file >= 0) {
      EXPECT_EQ(sheet.Extents()[i].fileSector, expected[i].fileSector);
    }
  }
  // The WAVE file's sectors start at its data chunk.
  EXPECT_EQ(sheet.Files()[1].dataOffset, 44u);
  // The sizes are those of the audio data alone, without the 44 header bytes.
  EXPECT_EQ(sheet.Files()[1].dataBytes, 10 * kSector);
  // A block belongs to the track whose pregap it is in.
  EXPECT_EQ(sheet.TrackOf(374).number, 1);
  // Block 375 is the first silent one of the PREGAP and already counts as track 2.
  EXPECT_EQ(sheet.TrackOf(375).number, 2);
  // 1159 is the last block before the lead-out at 1160.
  EXPECT_EQ(sheet.TrackOf(1159).number, 3);
}

TEST(CueSheet, KeepsWhatTheDiscSaysOfItself) {
  testutil::TempDir dir;
  WriteFiles(dir, {{"a.bin", 2000 * kSector}},
             "CATALOG 4006381333931\nTITLE \"Disc\"\nPERFORMER \"Band\"\nGENRE \"Rock\"\n"
             "FILE a.bin BINARY\n"
             "  TRACK 01 AUDIO\n    TITLE \"One\"\n    ISRC usrc17607839\n"
             "    INDEX 01 00:00:00\n    INDEX 02 00:03:00\n    INDEX 03 00:04:00\n"
             "  TRACK 02 AUDIO\n    SONGWRITER \"Writer\"\n    PREGAP 00:01:00\n"
             "    INDEX 00 00:10:00\n    INDEX 01 00:12:00\n");
  CueSheet sheet = CueSheet::Load(dir.File("disc.cue"));
  EXPECT_EQ(sheet.Catalog(), "4006381333931");
  EXPECT_EQ(sheet.DiscTexts()[size_t(CueSheet::Text::Title)], "Disc");
  EXPECT_EQ(sheet.DiscTexts()[size_t(CueSheet::Text::Performer)], "Band");
  EXPECT_EQ(sheet.DiscTexts()[size_t(CueSheet::Text::Genre)], "Rock");
  // A text the sheet does not give is empty.
  EXPECT_EQ(sheet.DiscTexts()[size_t(CueSheet::Text::Songwriter)], "");
  const CueSheet::Track& one = sheet.Tracks()[0];
  const CueSheet::Track& two = sheet.Tracks()[1];
  // The sheet has the ISRC in lower case; it is kept in upper case.
  EXPECT_EQ(one.isrc, "USRC17607839");
  EXPECT_EQ(one.texts[size_t(CueSheet::Text::Title)], "One");
  EXPECT_EQ(two.isrc, "");
  EXPECT_EQ(two.texts[size_t(CueSheet::Text::Songwriter)], "Writer");
  // The list begins with INDEX 01, so entry i holds INDEX i + 1. INDEX 02 at three seconds is 225,
  // and INDEX 03 at four is 300.
  EXPECT_EQ(one.indexes, (std::vector<int32_t>{0, 225, 300}));
  // The PREGAP's silence and INDEX 00 of the file both lie before INDEX 01.
  EXPECT_EQ(two.begin, 750);
  // INDEX 01 at twelve seconds is 900 in the file, and the 75 silent blocks of the PREGAP move it
  // to 975. INDEX 00 shows in `begin` and is not listed.
  EXPECT_EQ(two.indexes, (std::vector<int32_t>{975}));
  struct Row {
    int32_t lba;
    int index;
  };
  // An index runs until the next one starts: block 224 still has index 1 and block 225 has index
  // 2. The last index holds to the end of the track at 749.
  for (Row row : {Row{0, 1}, Row{224, 1}, Row{225, 2}, Row{300, 3}, Row{749, 3}})
    EXPECT_EQ(CueSheet::IndexOf(one, row.lba), row.index) << row.lba;
  // Blocks before INDEX 01 have index 0, whether they are silence from the PREGAP or come from the
  // file.
  for (Row row : {Row{750, 0}, Row{974, 0}, Row{975, 1}, Row{1999, 1}})
    EXPECT_EQ(CueSheet::IndexOf(two, row.lba), row.index) << row.lba;
  EXPECT_TRUE(sheet.CdTextFile().empty());
}

TEST(CueSheet, ACdTextFileIsNamedLikeTheFilesAndReadWithOrWithoutItsHeader) {
  // Three packs of 18 bytes, 54 in all, filled with values that differ from each other so that a
  // shifted copy would show.
  std::vector<uint8_t> packs(3 * 18);
  for (size_t i = 0; i < packs.size(); ++i) packs[i] = uint8_t(0x80 + i);
  std::vector<uint8_t> withHeader(4 + packs.size(), 0);
  // The header is four bytes long and its first two hold a big-endian length that does not count
  // themselves: 54 bytes of packs and the 2 other header bytes make 56.
  withHeader[1] = 3 * 18 + 2;
  std::copy(packs.begin(), packs.end(), withHeader.begin() + 4);
  // A header whose length does not fit is no header: 58 bytes are no whole packs then.
  std::vector<uint8_t> badHeader = withHeader;
  badHeader[1] = 3;
  // Both forms must give the same bare packs, so the header is not part of the result.
  for (const auto* file : {&packs, &withHeader}) {
    testutil::TempDir dir;
    std::filesystem::create_directories(dir.File("text"));
    // The name contains a folder and is resolved from where the sheet lies.
    testutil::WriteFile(dir.File("text/cd.cdt"), *file);
    WriteFiles(dir, {{"a.bin", 100 * kSector}},
               "CDTEXTFILE \"text/cd.cdt\"\nFILE a.bin BINARY\n TRACK 01 AUDIO\n"
               "  INDEX 01 00:00:00\n");
    EXPECT_EQ(CueSheet::Load(dir.File("disc.cue")).CdTextFile(), packs);
  }
  testutil::TempDir dir;
  testutil::WriteFile(dir.File("cd.cdt"), badHeader);
  // With a length of 3 the first four bytes are not taken off, and 58 is not a multiple of 18.
  WriteFiles(dir, {}, "CDTEXTFILE cd.cdt\n");
  EXPECT_THROW(CueSheet::Load(dir.File("disc.cue")), CueSheet::Error);
}

// One sheet with one mistake, and the message it must give. The files are those the loader needs
// to find in order to get as far as that mistake.
struct BadSheet {
  const char* what;
  std::vector<SheetFile> files;
  const char* sheet;
  const char* error;  // after "disc.cue:"
};

// The line number names the line at fault, which is not always the one being read when the error
// shows: a track without INDEX 01 and a disc that is too long are reported at their TRACK line, an
// unused FILE at its own line. In the row for the short file, 100 sectors are 75 + 25, hence
// 00:01:25. The CD-Text limit is 8 * 256 packs, and the row has one more. A PREGAP of 99:59:00 is
// 449925 blocks, so 1000 more pass 99:59:74, block 449999.
const BadSheet kBadSheets[] = {
    {"a missing file", {}, "FILE \"nope.bin\" BINARY\n", "1: cannot find \"nope.bin\""},
    {"an unknown keyword",
     {{"a.bin", 100 * kSector}},
     "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n  WOBBLE 3\n",
     "3: unknown keyword \"WOBBLE\""},
    {"indexes out of order",
     {{"a.bin", 1000 * kSector}},
     "FILE a.bin BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n TRACK 02 AUDIO\n"
     "  INDEX 00 00:05:00\n  INDEX 01 00:04:00\n",
     "6: INDEX 01 00:04:00 is out of order"},
    {"index numbers out of order",
     {{"a.bin", 1000 * kSector}},
     "FILE a.bin BINARY\n TRACK 01 AUDIO\n  INDEX 02 00:00:00\n",
     "3: INDEX 02 is out of order"},
    {"a file shorter than its tracks",
     {{"a.bin", 100 * kSector}},
     "FILE a.bin BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n TRACK 02 AUDIO\n"
     "  INDEX 01 00:02:00\n",
     "5: INDEX 01 00:02:00 lies beyond the end of \"a.bin\" (00:01:25)"},
    {"track numbers out of order",
     {{"a.bin", 1000 * kSector}},
     "FILE a.bin BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n TRACK 03 AUDIO\n",
     "4: track 03 does not follow track 01"},
    {"a track without INDEX 01",
     {{"a.bin", 1000 * kSector}},
     "FILE a.bin BINARY\n TRACK 01 AUDIO\n  INDEX 00 00:00:00\n TRACK 02 AUDIO\n"
     "  INDEX 01 00:05:00\n",
     "2: track 01 has no INDEX 01"},
    {"a track mode no drive here reads",
     {{"a.bin", 1000 * kSector}},
     "FILE a.bin BINARY\n TRACK 01 MODE2/2352\n",
     "2: track mode \"MODE2/2352\" is not supported"},
    {"a file type no drive here reads",
     {{"a.mp3", 10}},
     "FILE a.mp3 MP3\n",
     "1: file type \"MP3\" is not supported"},
    {"a WAVE file not in CD form",
     {{"a.wav", 1000, true, 22050, 1}},
     "FILE a.wav WAVE\n",
     "1: \"a.wav\" is not 44.1 kHz 16-bit stereo PCM (it is 22050 Hz, 1 channel, 16-bit PCM)"},
    {"a WAVE file that is no WAV file",
     {{"a.wav", 100}},
     "FILE a.wav WAVE\n",
     "1: \"a.wav\" is not a WAV file"},
    {"a data track in a WAVE file",
     {{"a.wav", 10 * kSector, true}},
     "FILE a.wav WAVE\n TRACK 01 MODE1/2352\n  INDEX 01 00:00:00\n",
     "3: a data track cannot come from a WAVE file"},
    {"a bad time",
     {{"a.bin", 1000 * kSector}},
     "FILE a.bin BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:60:00\n",
     "3: bad time \"00:60:00\""},
    {"TRACK before FILE", {}, "REM x\nTRACK 01 AUDIO\n", "2: TRACK before any FILE"},
    {"INDEX before TRACK",
     {{"a.bin", 1000 * kSector}},
     "FILE a.bin BINARY\nINDEX 01 00:00:00\n",
     "2: INDEX before any TRACK"},
    {"a FILE nothing uses",
     {{"a.bin", 1000 * kSector}, {"b.bin", 1000 * kSector}},
     "FILE a.bin BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\nFILE b.bin BINARY\n"
     "FILE a.bin BINARY\n",
     "4: FILE \"b.bin\" has no TRACK or INDEX"},
    {"PREGAP after INDEX",
     {{"a.bin", 1000 * kSector}},
     "FILE a.bin BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n  PREGAP 00:02:00\n",
     "4: PREGAP must come once, before the track's INDEX"},
    {"an unclosed quote", {}, "FILE \"a.bin BINARY\n", "1: a quoted name has no closing quote"},
    {"a wrong number of words",
     {{"a.bin", 1000 * kSector}},
     "FILE a.bin BINARY\n TRACK 01\n",
     "2: expected TRACK nn AUDIO|MODE1/2352"},
    {"no track at all", {}, "REM nothing\nTITLE \"x\"\n", "2: the sheet holds no TRACK"},
    {"a catalogue number that is not 13 digits",
     {{"a.bin", 1000 * kSector}},
     "CATALOG 12345\nFILE a.bin BINARY\n",
     "1: bad catalogue number \"12345\" (13 digits)"},
    {"a catalogue number in a track",
     {{"a.bin", 1000 * kSector}},
     "FILE a.bin BINARY\n TRACK 01 AUDIO\n  CATALOG 1234567890123\n",
     "3: CATALOG belongs before the first TRACK"},
    {"two catalogue numbers",
     {{"a.bin", 1000 * kSector}},
     "CATALOG 1234567890123\nCATALOG 1234567890123\n",
     "2: CATALOG is given twice"},
    {"an ISRC of the wrong form",
     {{"a.bin", 1000 * kSector}},
     "FILE a.bin BINARY\n TRACK 01 AUDIO\n  ISRC US-RC1-76-07839\n",
     "3: bad ISRC \"US-RC1-76-07839\" (5 letters or digits, then 7 digits)"},
    {"an ISRC with a letter in its serial",
     {{"a.bin", 1000 * kSector}},
     "FILE a.bin BINARY\n TRACK 01 AUDIO\n  ISRC USRC1760783X\n",
     "3: bad ISRC \"USRC1760783X\""},
    {"an ISRC of the disc", {}, "ISRC USRC17607839\n", "1: ISRC before any TRACK"},
    {"two ISRCs for a track",
     {{"a.bin", 1000 * kSector}},
     "FILE a.bin BINARY\n TRACK 01 AUDIO\n  ISRC USRC17607839\n  ISRC USRC17607840\n",
     "4: ISRC is given twice for track 01"},
    {"a genre of a track",
     {{"a.bin", 1000 * kSector}},
     "FILE a.bin BINARY\n TRACK 01 AUDIO\n  GENRE \"Rock\"\n",
     "3: GENRE belongs before the first TRACK"},
    {"two titles of a track",
     {{"a.bin", 1000 * kSector}},
     "TITLE \"Disc\"\nFILE a.bin BINARY\n TRACK 01 AUDIO\n  TITLE \"a\"\n  TITLE \"b\"\n",
     "5: TITLE is given twice for track 01"},
    {"two performers of the disc",
     {},
     "PERFORMER \"a\"\nPERFORMER \"b\"\n",
     "2: PERFORMER is given twice for the disc"},
    {"a text not quoted", {}, "TITLE My Album\n", "1: expected TITLE \"text\""},
    {"a CD-Text file that is not there",
     {},
     "CDTEXTFILE \"cd.cdt\"\n",
     "1: cannot find \"cd.cdt\""},
    {"a CD-Text file of no whole packs",
     {{"cd.cdt", 40}},
     "CDTEXTFILE \"cd.cdt\"\n",
     "1: \"cd.cdt\" is not CD-Text: not whole packs of 18 bytes"},
    {"an empty CD-Text file",
     {{"cd.cdt", 0}},
     "CDTEXTFILE cd.cdt\n",
     "1: \"cd.cdt\" holds no CD-Text pack"},
    {"a CD-Text file larger than a disc's CD-Text",
     {{"cd.cdt", 8 * 256 * 18 + 18}},
     "CDTEXTFILE cd.cdt\n",
     "1: \"cd.cdt\" is larger than a disc's CD-Text can be"},
    {"a CD-Text file in a track",
     {{"a.bin", 1000 * kSector}, {"cd.cdt", 18}},
     "FILE a.bin BINARY\n TRACK 01 AUDIO\n  CDTEXTFILE cd.cdt\n",
     "3: CDTEXTFILE belongs before the first TRACK"},
    {"a disc longer than 99:59:74",
     {{"a.bin", 1000 * kSector}},
     "FILE a.bin BINARY\n TRACK 01 AUDIO\n  PREGAP 99:59:00\n  INDEX 01 00:00:00\n",
     "2: the disc runs past 99:59:74"},
};

TEST(CueSheet, BadSheetsGiveAnErrorNamingSheetAndLine) {
  for (const BadSheet& row : kBadSheets) {
    SCOPED_TRACE(row.what);
    // A folder of its own keeps files of an earlier row from being found by this one.
    testutil::TempDir dir;
    WriteFiles(dir, row.files, row.sheet);
    // WhatRaised runs the load and gives the text of the error. The match starts at the sheet's
    // path and line number but allows more text after it, so a row can give just the beginning of
    // a message.
    EXPECT_THAT(
        testutil::WhatRaised<CueSheet::Error>([&] { CueSheet::Load(dir.File("disc.cue")); }),
        HasSubstr(dir.File("disc.cue") + ":" + row.error));
  }
}

TEST(CueSheet, AMissingOrWrongSheetIsAnError) {
  testutil::TempDir dir;
  EXPECT_THROW(CueSheet::Load(dir.File("none.cue")), CueSheet::Error);
  // The path of a folder exists but cannot be read as a sheet, and must end in the same kind of
  // error as a missing file.
  EXPECT_THROW(CueSheet::Load(dir.Path()), CueSheet::Error);
}

}  // namespace

}  // namespace corvane
