// What the disc says of itself through the control: CD-Text, the catalogue number, ISRCs,
// pregaps found in the Q sub-channel, the hidden track ripped as track 0, and the ISRC tag
// in every format that has tags, read back with mutagen.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "fixtures/CdioJudge.h"
#include "fixtures/ControlHarness.h"
#include "fixtures/DiscInfoSheets.h"
#include "fixtures/ErrorCapture.h"
#include "fixtures/PatternDisc.h"
#include "fixtures/SheetDisc.h"
#include "platform/devices/DriveFaults.h"

namespace corvane {

using Bytes = std::vector<uint8_t>;

namespace {

// The kinds the first test sweeps. CDTEXT_GENRE is not in the list, so a genre cannot enter the
// map compared with RichSheetTexts() and has to be asserted by itself.
constexpr eCDTextKind kKinds[] = {CDTEXT_TITLE,    CDTEXT_PERFORMER, CDTEXT_SONGWRITER,
                                  CDTEXT_COMPOSER, CDTEXT_ARRANGER,  CDTEXT_MESSAGE,
                                  CDTEXT_DISC_ID,  CDTEXT_UPC_ISRC};

testutil::SheetDisc RichDisc() {
  // The cast comes before the multiplication by 2352, the bytes of a raw audio sector, so the
  // image size is computed in size_t.
  return testutil::SheetDisc(testutil::kRichSheet,
                             testutil::PatternBytes(size_t(testutil::kRichSheetBlocks) * 2352, 7));
}

// The ISRC tags of a file as mutagen reads them, one line each.
std::string IsrcTags(const std::string& path, const std::string& format) {
  // Each value is printed with a newline of its own, which tells the cases apart: no tag gives an
  // empty output, one tag gives one line, a tag written twice gives two. Formats other than mp3,
  // ogg and ape are read as ASF. The key comparisons are exact, so a key in another case counts as
  // no tag, and the APE branch strips trailing zero bytes from the text.
  const char* script =
      "import sys\n"
      "p, f = sys.argv[1], sys.argv[2]\n"
      "if f == 'mp3':\n"
      "  from mutagen.id3 import ID3\n"
      "  v = [t for frame in ID3(p).getall('TSRC') for t in frame.text]\n"
      "elif f == 'ogg':\n"
      "  from mutagen.oggvorbis import OggVorbis\n"
      "  v = [t for k, t in OggVorbis(p).tags if k == 'ISRC']\n"
      "elif f == 'ape':\n"
      "  from mutagen.apev2 import APEv2\n"
      "  v = [str(t).rstrip(chr(0)) for k, t in APEv2(p).items() if k == 'ISRC']\n"
      "else:\n"
      "  from mutagen.asf import ASF\n"
      "  v = [t.value for k, ts in ASF(p).tags.items() if k == 'WM/ISRC' for t in ts]\n"
      "print(''.join(x + chr(10) for x in v), end='')\n";
  testutil::RunResult r = testutil::Run(testutil::Python() + " -c " + testutil::Quote(script) +
                                        " " + testutil::Quote(path) + " " + format);
  // A script that fails prints no values, and a caller expecting no tag would take that empty
  // output for a pass, so the status has to be checked too.
  EXPECT_EQ(r.status, 0) << r.error;
  return r.output;
}

}  // namespace

TEST(DiscInfo, TheDiscsCdTextCatalogueAndIsrcs) {
  testutil::SheetDisc disc = RichDisc();
  testutil::ControlHarness harness(disc.Letter());
  cCorvane& c = harness.Control();
  std::map<std::pair<int, int>, std::string> texts;
  // Track 0 asks for the disc's own texts. Empty answers are left out of the map, so the
  // comparison works both ways: a text the control misses and a text it gives where none is
  // expected both make the maps differ.
  for (eCDTextKind kind : kKinds)
    for (int32_t track = 0; track <= 3; ++track)
      if (std::string t = c.CDText(track, kind); !t.empty()) texts[{kind, track}] = t;
  EXPECT_EQ(texts, testutil::RichSheetTexts());
  EXPECT_EQ(c.CDText(0, CDTEXT_GENRE), "Jazz");
  EXPECT_EQ(c.CatalogNumber(), "4006381333931");
  EXPECT_EQ(c.TrackISRC(1), "DEA123400001");
  // Track 2 is in the table but carries no ISRC: that is an empty text, while a number outside the
  // table raises ERR_NO_SUCH_TRACK.
  EXPECT_EQ(c.TrackISRC(2), "");
  EXPECT_EQ(c.TrackISRC(3), "DEA123400003");
  EXPECT_TRUE(harness.events.empty());
}

TEST(DiscInfo, ADiscThatSaysNothingGivesEmptyTextsAndNoPregaps) {
  // The sheet has no catalogue, ISRC, text or INDEX 00 lines. Track 2 starts at 00:01:00, frame
  // 75, so the 150 sectors give 75 to each track.
  testutil::SheetDisc disc(
      "FILE \"disc.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n"
      " TRACK 02 AUDIO\n  INDEX 01 00:01:00\n",
      testutil::PatternBytes(150 * 2352, 5));
  testutil::ControlHarness harness(disc.Letter());
  cCorvane& c = harness.Control();
  EXPECT_EQ(c.CDText(0, CDTEXT_TITLE), "");
  EXPECT_EQ(c.CDText(2, CDTEXT_PERFORMER), "");
  EXPECT_EQ(c.CatalogNumber(), "");
  EXPECT_EQ(c.TrackISRC(1), "");
  EXPECT_EQ(c.TrackPregap(1), 0);
  EXPECT_EQ(c.TrackPregap(2), 0);
  EXPECT_EQ(c.HiddenTrackFrames(), 0);
}

TEST(DiscInfo, TracksOutsideTheTableAndUnknownKindsAreErrors) {
  testutil::SheetDisc disc = RichDisc();
  testutil::ControlHarness harness(disc.Letter());
  cCorvane& c = harness.Control();
  // CDText takes 0 for the disc and 1 to 3 for its tracks, so 4 and -1 are the first numbers
  // beyond either end.
  EXPECT_EQ(testutil::Raised([&] { c.CDText(4, CDTEXT_TITLE); }).Number(), ERR_NO_SUCH_TRACK);
  EXPECT_EQ(testutil::Raised([&] { c.CDText(-1, CDTEXT_TITLE); }).Number(), ERR_NO_SUCH_TRACK);
  // Track 1 exists, so the kind is the only thing wrong with this call.
  EXPECT_EQ(testutil::Raised([&] { c.CDText(1, eCDTextKind(0x88)); }).Number(), ERR_CDTEXT);
  // ISRCs and pregaps belong to tracks alone, so here 0 is refused as well, unlike in CDText.
  for (int32_t track : {0, 4}) {
    EXPECT_EQ(testutil::Raised([&] { c.TrackISRC(track); }).Number(), ERR_NO_SUCH_TRACK) << track;
    EXPECT_EQ(testutil::Raised([&] { c.TrackPregap(track); }).Number(), ERR_NO_SUCH_TRACK) << track;
  }
}

TEST(DiscInfo, BeforeInitAndWithoutADiscTheMembersThrow) {
  // This control never gets an Init call, and the state has to be reported ahead of anything about
  // the track or the drive.
  cCorvane idle;
  EXPECT_EQ(testutil::Raised([&] { idle.CDText(0, CDTEXT_TITLE); }).Number(), ERR_NOT_INIT);
  EXPECT_EQ(testutil::Raised([&] { idle.CatalogNumber(); }).Number(), ERR_NOT_INIT);
  EXPECT_EQ(testutil::Raised([&] { idle.TrackISRC(1); }).Number(), ERR_NOT_INIT);
  EXPECT_EQ(testutil::Raised([&] { idle.TrackPregap(1); }).Number(), ERR_NOT_INIT);
  EXPECT_EQ(testutil::Raised([&] { idle.HiddenTrackFrames(); }).Number(), ERR_NOT_INIT);

  testutil::SheetDisc disc = RichDisc();
  testutil::ControlHarness harness(disc.Letter());
  cCorvane& c = harness.Control();
  // The tray opens after the harness has set the control up, so the same members now get past the
  // ERR_NOT_INIT check and fail on the table of contents instead.
  platform::DriveFaults::Of(disc.Letter())->OpenTray();
  EXPECT_EQ(testutil::Raised([&] { c.CDText(0, CDTEXT_TITLE); }).Number(), ERR_NO_TOC);
  EXPECT_EQ(testutil::Raised([&] { c.CatalogNumber(); }).Number(), ERR_NO_TOC);
  EXPECT_EQ(testutil::Raised([&] { c.HiddenTrackFrames(); }).Number(), ERR_NO_TOC);
}

TEST(DiscInfo, PregapsOf0And2And150FramesAndTheHiddenTrackFromTheSubChannel) {
  testutil::SheetDisc disc(testutil::kGapSheet,
                           testutil::PatternBytes(size_t(testutil::kGapSheetBinBlocks) * 2352, 3));
  testutil::ControlHarness harness(disc.Letter());
  cCorvane& c = harness.Control();
  // libcdio's reading of the sheet agrees on the pregaps the file holds (INDEX 00). It lays
  // no silence out for a PREGAP line, so from track 4 on its blocks are the file's.
  testutil::CdioView cdio = testutil::CdioFromSheet(disc.CuePath());
  ASSERT_TRUE(cdio.opened);
  ASSERT_EQ(c.TrackCount(), 6);
  for (int32_t track = 1; track <= 6; ++track) {
    SCOPED_TRACE(track);
    const testutil::GapTrack& expected = testutil::kGapTracks[track - 1];
    EXPECT_EQ(c.TrackPregap(track), expected.pregap);
    EXPECT_EQ(cdio.start.at(track), expected.start - (track >= 4 ? 150 : 0));
    // Track 4's gap is the PREGAP silence, which is not in the file, so libcdio's two positions
    // cannot be used to measure it.
    if (expected.pregap > 0 && track != 4) {
      EXPECT_EQ(cdio.start.at(track) - cdio.pregapStart.at(track), expected.pregap);
    }
  }
  // 225 frames are 3 s at 75 frames a second, the stretch before INDEX 01 of track 1.
  EXPECT_EQ(c.HiddenTrackFrames(), 225);
}

TEST(DiscInfo, PregapsAfterADataTrackAndOfSilenceNoFileHolds) {
  // The pattern disc: data track 1 at 0, track 2 behind a PREGAP of 2 s, track 3 behind an
  // INDEX 00 of 1 s, track 4 from a file of its own.
  testutil::PatternDisc disc;
  testutil::ControlHarness harness(disc.Letter());
  cCorvane& c = harness.Control();
  EXPECT_EQ(c.TrackPregap(1), 0);
  // A second is 75 frames: the PREGAP of 2 s gives 150 although no file holds it, and the INDEX 00
  // of 1 s below gives 75.
  EXPECT_EQ(c.TrackPregap(2), 150);
  EXPECT_EQ(c.TrackPregap(3), 75);
  EXPECT_EQ(c.TrackPregap(4), 0);
  EXPECT_EQ(c.HiddenTrackFrames(), 0);
}

TEST(DiscInfo, TrackZeroRipsTheHiddenTrack) {
  testutil::SheetDisc disc(testutil::kGapSheet,
                           testutil::PatternBytes(size_t(testutil::kGapSheetBinBlocks) * 2352, 3));
  testutil::ControlHarness harness(disc.Letter());
  testutil::TempDir dir;
  ASSERT_EQ(harness.Rip(0, CONVERT_TO_WAV, dir.File("0.wav")), "Done");
  // The hidden track is blocks 0 to 224, 225 * 2352 = 529,200 bytes. Track 1 must begin at block
  // 225, so that the two rips neither overlap nor leave a gap.
  EXPECT_EQ(testutil::WavDataChunk(dir.File("0.wav")), disc.Blocks(0, 225));
  ASSERT_EQ(harness.Rip(1, CONVERT_TO_WAV, dir.File("1.wav")), "Done");
  EXPECT_EQ(testutil::WavDataChunk(dir.File("1.wav")), disc.Blocks(225, 225));
}

TEST(DiscInfo, SilenceBeforeTrackOneIsNoHiddenTrack) {
  struct Row {
    const char* what;
    const char* sheet;
    size_t soundFrom;  // the first byte that is not zero
  };
  // In the first row INDEX 01 at 4 s is frame 300, so the 300 zeroed sectors fill the pregap
  // exactly. The other two have sound from the start of the image but no audio pregap before track
  // 1.
  const Row rows[] = {
      {"silence before INDEX 01",
       "FILE \"disc.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 00 00:00:00\n  INDEX 01 00:04:00\n",
       300 * 2352},
      {"track 1 at the disc's start",
       "FILE \"disc.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n", 0},
      {"a data track first",
       "FILE \"disc.bin\" BINARY\n TRACK 01 MODE1/2352\n  INDEX 01 00:00:00\n"
       " TRACK 02 AUDIO\n  INDEX 01 00:02:00\n",
       0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Bytes bin = testutil::PatternBytes(600 * 2352, 4);
    // With soundFrom at 0 the range is empty and the pattern stays whole.
    std::fill(bin.begin(), bin.begin() + long(row.soundFrom), 0);
    testutil::SheetDisc disc(row.sheet, bin);
    testutil::ControlHarness harness(disc.Letter());
    EXPECT_EQ(harness.Control().HiddenTrackFrames(), 0);
    testutil::TempDir dir;
    // Where the frame count is 0, ripping track 0 fails on opening and does not write a file of
    // silence.
    EXPECT_EQ(harness.Rip(0, CONVERT_TO_WAV, dir.File("0.wav")), "Error 3 Could not open: 0");
  }
  // One sample of sound is enough.
  Bytes bin(600 * 2352, 0);
  // The byte lies in sector 299, the last before INDEX 01, so the search has to reach the very end
  // of the pregap. The answer is then the whole 300 frames, not the part from the sound on.
  bin[299 * 2352 + 7] = 1;
  testutil::SheetDisc disc(rows[0].sheet, bin);
  testutil::ControlHarness harness(disc.Letter());
  EXPECT_EQ(harness.Control().HiddenTrackFrames(), 300);
}

TEST(DiscInfo, ASubChannelOrSectorsThatCannotBeReadAreErrors) {
  testutil::SheetDisc disc(testutil::kGapSheet,
                           testutil::PatternBytes(size_t(testutil::kGapSheetBinBlocks) * 2352, 3));
  testutil::ControlHarness harness(disc.Letter());
  cCorvane& c = harness.Control();
  auto faults = platform::DriveFaults::Of(disc.Letter());
  // Around track 5's pregap start (1650) nothing reads.
  for (int32_t lba = 1640; lba <= 1660; ++lba) faults->FailSector(lba);
  EXPECT_EQ(testutil::Raised([&] { c.TrackPregap(5); }).Number(), ERR_SUBCHANNEL);
  // Track 3's gap lies away from the failing sectors and is still found, so one unreadable stretch
  // does not spoil the other tracks.
  EXPECT_EQ(c.TrackPregap(3), 2);
  faults->FailSector(100);
  EXPECT_EQ(c.HiddenTrackFrames(), 225);  // the sound comes before it
  // Now the search fails before it has met any sound. It must raise an error, since 0 would claim
  // that there is no hidden track. The earlier 225 is not reused either: the sectors are read
  // again.
  faults->FailSector(0);
  EXPECT_EQ(testutil::Raised([&] { c.HiddenTrackFrames(); }).Number(), ERR_READ_SECTOR);
}

TEST(DiscInfo, TheIsrcTagIsWrittenInEveryFormatWithTags) {
  testutil::SheetDisc disc = RichDisc();
  testutil::ControlHarness harness(disc.Letter());
  struct Row {
    eConvertTo format;
    const char* name;
  };
  for (const Row& row : {Row{CONVERT_TO_MP3, "mp3"}, Row{CONVERT_TO_OGG, "ogg"},
                         Row{CONVERT_TO_APE, "ape"}, Row{CONVERT_TO_WMA, "wma"}}) {
    SCOPED_TRACE(row.name);
    testutil::TempDir dir;
    // The title keeps a tag in the file when the ISRC is empty. Mutagen's ID3 raises an error on
    // an MP3 without any tag, which would fail the status check in IsrcTags.
    harness.Control().Tag_Title("One");
    harness.Control().Tag_ISRC(harness.Control().TrackISRC(1));
    ASSERT_EQ(harness.Rip(1, row.format, dir.File("a")), "Done");
    EXPECT_EQ(IsrcTags(dir.File("a"), row.name), "DEA123400001\n");
    // Without an ISRC, no tag at all.
    harness.Control().Tag_ISRC("");
    ASSERT_EQ(harness.Rip(1, row.format, dir.File("b")), "Done");
    EXPECT_EQ(IsrcTags(dir.File("b"), row.name), "");
  }
  // WAV has no place for it: the INFO chunk holds the other texts alone.
  testutil::TempDir dir;
  // The loop left the ISRC empty, so it is set again; the title "One" is still in force from
  // there.
  harness.Control().Tag_ISRC(harness.Control().TrackISRC(1));
  ASSERT_EQ(harness.Rip(1, CONVERT_TO_WAV, dir.File("c.wav")), "Done");
  EXPECT_EQ(testutil::Probe(dir.File("c.wav"), "format_tags=title"), "One");
  const Bytes file = testutil::ReadFile(dir.File("c.wav"));
  const std::string isrc = "DEA123400001";
  // Searching the raw bytes of the whole file finds the ISRC in whatever chunk it might have
  // landed.
  EXPECT_EQ(std::search(file.begin(), file.end(), isrc.begin(), isrc.end()), file.end());
}

}  // namespace corvane
