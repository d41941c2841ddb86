// corvane rip-disc end to end, on disc images of real sound: the files, their names and
// tags (mutagen), the playlist, the cue sheet read back by our own cue parser against the
// disc it came from, the log, the JSON events, a failing track, data tracks, the exit
// statuses; and toc showing what the disc says of itself.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <discid/discid.h>

#include "InProcess.h"
#include "fixtures/CddbServer.h"
#include "fixtures/AudioDisc.h"
#include "fixtures/SheetDisc.h"
#include "fixtures/TestDisc.h"
#include "fixtures/ToolRun.h"
#include "platform/devices/CueSheet.h"
#include "platform/devices/DriveFaults.h"

namespace corvane {

using ::testing::HasSubstr;
using ::testing::Not;
using testutil::Quote;
using testutil::ReadText;

namespace {

namespace fs = std::filesystem;
using platform::CueSheet;

// One character but two bytes in UTF-8, so a name limit counted in bytes has to stop between pairs
// and not inside one. The escapes keep the expected strings independent of the encoding the source
// is read in.
const std::string kE = "\xC3\xA9";  // é

// 750 blocks of real sound, every track's CD-Text, ISRCs, the catalogue number, a hidden
// track (blocks 0 to 74, before track 1's INDEX 01) and a pregap in the file (track 3):
//   track 1  blocks  75 .. 299   music
//   track 2  blocks 300 .. 489   music, then speech
//   track 3  blocks 490 .. 599   INDEX 00 at 450
//   track 4  blocks 600 .. 749   speech
std::string LongTitle() {
  std::string title;
  // 150 characters come to 300 bytes, which is past the 200 bytes a file name may take here. Tags,
  // playlist and toc are expected to carry the title whole, while the file name is cut as Track4()
  // works out.
  for (int i = 0; i < 150; ++i) title += kE;
  return title;
}

std::string Sheet() {
  // Cue times are minutes:seconds:frames with 75 frames to the second, so 00:06:40 is 6 * 75 + 40
  // = block 490 and 00:08:00 is block 600. The expected starts, pregaps and file lengths in the
  // tests below follow from these times, so moving an index means reworking them too. Tracks 3 and
  // 4 have no ISRC, and only track 4 has a performer of its own.
  return "CATALOG 0123456789012\n"
         "PERFORMER \"Ensemble Caf" + kE + "\"\n"
         "TITLE \"Songs/of ..the Disc\"\n"
         "FILE \"disc.bin\" BINARY\n"
         "  TRACK 01 AUDIO\n    TITLE \"Overture\"\n    ISRC GBAYE0000001\n"
         "    INDEX 00 00:00:00\n    INDEX 01 00:01:00\n"
         "  TRACK 02 AUDIO\n    TITLE \"AC/DC\"\n    ISRC GBAYE0000002\n"
         "    INDEX 01 00:04:00\n"
         "  TRACK 03 AUDIO\n    TITLE \"..\"\n    INDEX 00 00:06:00\n    INDEX 01 00:06:40\n"
         "  TRACK 04 AUDIO\n    TITLE \"" + LongTitle() + "\"\n    PERFORMER \"Guest\"\n"
         "    INDEX 01 00:08:00\n";
}

std::vector<uint8_t> DiscBytes() {
  // 6 seconds at 75 blocks a second are 450 blocks, and the speech adds 300, which gives the 750
  // blocks the lead-out stands at. The sound changes at block 450, exactly where track 3's INDEX
  // 00 lies, so track 2's file ends in 40 blocks of speech.
  std::vector<uint8_t> bin = testutil::TestDisc::Sectors(testutil::MusicPcm(6.0), 450);
  std::vector<uint8_t> speech = testutil::TestDisc::Sectors(
      testutil::SpeechPcm("The fourth track of the disc is speech, and so is the end of the "
                          "second."),
      300);
  bin.insert(bin.end(), speech.begin(), speech.end());
  return bin;
}

struct RipDisc : ::testing::Test {
  // googletest calls this once for the suite, so the tests share one disc and must leave it
  // unchanged. The output folder below is an ordinary member, and googletest builds a new fixture
  // object for each test, so files from one test are not seen by the next.
  static void SetUpTestSuite() { disc = new testutil::SheetDisc(Sheet(), DiscBytes()); }
  static void TearDownTestSuite() {
    delete disc;
    disc = nullptr;
  }
  static testutil::SheetDisc* disc;
  testutil::TempDir dir;

  // The options are joined to the command line as they stand. A value holding spaces needs its own
  // quotes from the caller, as in --name '%n %t.%e'. Repeated calls within a test write to the
  // same folder, so a later rip of the same names needs --force or -y.
  testutil::RunResult Rip(const std::string& options) {
    return testutil::Tool("--image " + Quote(disc->CuePath()) + " rip-disc --output-dir " +
                          Quote(dir.Path()) + " " + options);
  }
  // The folder the default template puts this disc's files in.
  std::string Album() const { return dir.File("Ensemble Caf" + kE + " - Songs_of .the Disc"); }
  // Directory iteration has no defined order, so the names are sorted by byte value to compare
  // with a fixed list. That puts "x (2).wav" before "x - y.cue" and both before "x.wav".
  // Subfolders are listed by name but not entered, and a missing folder throws.
  std::vector<std::string> Files(const std::string& folder) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

testutil::SheetDisc* RipDisc::disc = nullptr;

// Track 4's name: as much of its title as fits 200 bytes with "04 - " and ".wav".
std::string Track4(const std::string& extension) {
  // Each step adds one whole character if the name still fits with the dot and extension. For
  // "wav" the name grows from 5 bytes by twos to 195, which makes 199 with ".wav"; another
  // character would make 201. The limit is therefore not quite reached, and no character is split.
  std::string name = "04 - ";
  while (name.size() + 2 + 1 + extension.size() <= 200) name += kE;
  return name + "." + extension;
}

// The disc a cue sheet describes, as our parser lays it out: each track's number, first
// block, INDEX 01 and further index points, ISRC, title and performer.
std::string Layout(const CueSheet& sheet) {
  // Two sheets are compared through this text rather than byte by byte, because the sheet written
  // for the ripped files names other files and times than the disc's own, yet must describe the
  // same disc. In the texts, entry 0 is the title and entry 1 the performer.
  std::ostringstream out;
  out << "catalog " << sheet.Catalog() << " title " << sheet.DiscTexts()[0] << " performer "
      << sheet.DiscTexts()[1] << " leadout " << sheet.Leadout() << "\n";
  for (const CueSheet::Track& t : sheet.Tracks()) {
    out << t.number << " begin " << t.begin << " start " << t.start << " isrc " << t.isrc
        << " title " << t.texts[0] << " performer " << t.texts[1] << " indexes";
    for (int32_t index : t.indexes) out << " " << index;
    out << "\n";
  }
  return out.str();
}

// The disc's freedb ID as libdiscid computes it from the sheet's layout.
std::string FreedbId(const std::string& cue) {
  const CueSheet sheet = CueSheet::Load(cue);
  // libdiscid wants the lead-out in element 0 and track n in element n, counted with the 150
  // sectors (2 seconds) that precede block 0. The lead-out at 750 becomes 900, and track 1 at 75
  // becomes 225. The 100 elements hold the lead-out and the 99 tracks a CD can have.
  int offsets[100] = {sheet.Leadout() + 150};
  for (size_t i = 0; i < sheet.Tracks().size(); ++i) offsets[i + 1] = sheet.Tracks()[i].start + 150;
  DiscId* judge = discid_new();
  // For this disc the tracks start at 3, 6, 8 and 10 seconds, whose digits add up to 3 + 6 + 8 + 1
  // = 18, hex 12. From track 1 to the lead-out there are 12 - 3 = 9 seconds, and there are 4
  // tracks, so the ID is 12000904.
  discid_put(judge, 1, int(sheet.Tracks().size()), offsets);
  // The returned text belongs to the handle, so it is copied into a string before discid_free()
  // releases it.
  std::string id = discid_get_freedb_id(judge);
  discid_free(judge);
  return id;
}

// An entry in the database's own form and character set: a disc title with "/" and "..",
// a title in ISO-8859-1, one with a control character, an empty one (the CD-Text has it),
// and one too long for a line, split as the database splits it.
std::string Entry(const std::string& id) {
  // The first " / " in DTITLE parts artist from album; the bare "/" in "Live/Studio" does not. The
  // two TTITLE3 lines are one title of 300 letters to be joined without a gap. The literal is
  // broken after \xE7 because a hex escape takes in each hex digit that follows, and the "a" of
  // "aise" is one.
  return "# xmcd\n#\nDISCID=" + id +
         "\nDTITLE=Caf\xE9 Ensemble / Live/Studio: ../..\nDYEAR=2003\nDGENRE=Chamber Pop\n"
         "TTITLE0=Ouverture \xE0 la fran\xE7" "aise\nTTITLE1=AC/DC\x07 covers\nTTITLE2=\n"
         "TTITLE3=" + std::string(150, 'Z') + "\nTTITLE3=" + std::string(150, 'Z') +
         "\nEXTD=\nEXTT0=\nEXTT1=\nEXTT2=\nEXTT3=\nPLAYORDER=\n";
}

}  // namespace

TEST_F(RipDisc, TheDatabaseEntryNamesAndTagsTheFilesSafely) {
  // The server can only answer with the entry if it is filed under the ID the tool computes
  // itself, so the ID is taken from the same sheet through libdiscid and not written out as a
  // constant.
  const std::string id = FreedbId(disc->CuePath());
  testutil::CddbServer server({{"misc", id, Entry(id)}});
  // Nothing listens at port 1: the AccurateRip lookup fails at once, and the rip goes on.
  testutil::RunResult r =
      Rip("--format mp3 --accuraterip-url http://127.0.0.1:1 --server 127.0.0.1 --port " +
          std::to_string(server.Port()));
  ASSERT_EQ(r.status, 0) << r.error;
  const std::string artist = "Caf" + kE + " Ensemble", album = "Live/Studio: ../..";
  EXPECT_THAT(r.error, HasSubstr("names from the database entry misc/" + id + ": " + artist +
                                 " - " + album + "\n"));
  // The album "Live/Studio: ../.." turns into "Live_Studio_ ._" in a path: slashes and the colon
  // become underscores, each ".." shrinks to a single dot, and the dot at the very end is gone.
  // The messages and tags keep the original spelling.
  const std::string folder = dir.File(artist + " - Live_Studio_ ._");
  const std::string overture = "Ouverture \xC3\xA0 la fran\xC3\xA7" "aise";
  const std::string zs(300, 'Z');
  const std::string base = artist + " - Live_Studio_ ._";
  // The letters of track 4's title are one byte each, so here the limit is met exactly: 5 bytes
  // for "04 - ", 191 letters and 4 for ".mp3" make 200. Track 3's title "..", taken from the
  // CD-Text, leaves nothing usable as a name, so the file is called "Track 03".
  EXPECT_EQ(Files(folder), (std::vector<std::string>{
                               "01 - " + overture + ".mp3", "02 - AC_DC covers.mp3",
                               "03 - Track 03.mp3", "04 - " + zs.substr(0, 191) + ".mp3",
                               base + ".cue", base + ".log", base + ".m3u"}));
  struct Row {
    std::string file, tags;
  };
  // The tags show three sources merged field by field: album, genre, year and titles from the
  // entry, ISRCs from the disc, and CD-Text where the entry is blank. Titles are not altered for
  // the file system, so "AC/DC" keeps its slash, but the control character is dropped even here.
  for (const Row& row : {
           Row{"01 - " + overture + ".mp3", "TALB=" + album + "\nTCON=Chamber Pop\nTDRC=2003\nTIT2=" +
                                               overture + "\nTPE1=" + artist +
                                               "\nTRCK=1/4\nTSRC=GBAYE0000001\n"},
           Row{"02 - AC_DC covers.mp3", "TALB=" + album + "\nTCON=Chamber Pop\nTDRC=2003\n"
                                        "TIT2=AC/DC covers\nTPE1=" + artist +
                                        "\nTRCK=2/4\nTSRC=GBAYE0000002\n"},
           // What the entry lacks, the CD-Text gives.
           Row{"03 - Track 03.mp3", "TALB=" + album + "\nTCON=Chamber Pop\nTDRC=2003\nTIT2=..\n"
                                    "TPE1=" + artist + "\nTRCK=3/4\n"},
           // The entry names no track's artist: the disc's guest on track 4 stays.
           Row{"04 - " + zs.substr(0, 191) + ".mp3",
               "TALB=" + album + "\nTCON=Chamber Pop\nTDRC=2003\nTIT2=" + zs +
                   "\nTPE1=Guest\nTRCK=4/4\n"},
       }) {
    SCOPED_TRACE(row.file);
    EXPECT_EQ(testutil::MutagenTags(folder + "/" + row.file), row.tags);
  }
  // Playing times are rounded to the nearest second: 190 sectors are 2.53 s and give 3, while 110
  // are 1.47 s and give 1. The #EXTINF line carries the title as tagged, and the line after it the
  // name the file really has.
  EXPECT_EQ(ReadText(folder + "/" + base + ".m3u"),
            "#EXTM3U\n#EXTINF:3," + artist + " - " + overture + "\n01 - " + overture + ".mp3\n"
            "#EXTINF:3," + artist + " - AC/DC covers\n02 - AC_DC covers.mp3\n"
            "#EXTINF:1," + artist + " - ..\n03 - Track 03.mp3\n"
            "#EXTINF:2,Guest - " + zs + "\n04 - " + zs.substr(0, 191) + ".mp3\n");
  const std::string log = ReadText(folder + "/" + base + ".log");
  EXPECT_THAT(log, HasSubstr("Lookup:       found (misc " + id + ")\nNames from:   database\n"));
  EXPECT_THAT(log, HasSubstr("  --server 127.0.0.1\n"));

  // The lookup command shows the same entry.
  const std::string ask = "--image " + Quote(disc->CuePath()) + " lookup --server 127.0.0.1 --port " +
                          std::to_string(server.Port());
  testutil::RunResult shown = testutil::Tool(ask);
  ASSERT_EQ(shown.status, 0) << shown.error;
  // Unlike the rip, the lookup command does not fill gaps from the CD-Text, so track 3 stays an
  // empty title here and an empty string in the JSON. The text has already been converted to
  // UTF-8.
  EXPECT_EQ(shown.output, "disc ID:  " + id + " (misc)\nartist:   " + artist + "\nalbum:    " +
                              album + "\nyear:     2003\ngenre:    Chamber Pop\n  1  " + overture +
                              "\n  2  AC/DC covers\n  3  \n  4  " + zs + "\n");
  shown = testutil::Tool(ask + " --json");
  ASSERT_EQ(shown.status, 0) << shown.error;
  EXPECT_EQ(shown.output, "{\"discid\": \"" + id + "\", \"category\": \"misc\", \"artist\": \"" +
                              artist + "\", \"album\": \"" + album + "\", \"year\": \"2003\", "
                              "\"genre\": \"Chamber Pop\", \"tracks\": [\"" + overture +
                              "\", \"AC/DC covers\", \"\", \"" + zs + "\"]}\n");
}

// A compilation's entry: "Various" as the disc's artist, each track's artist in its title.
TEST_F(RipDisc, ACompilationsEntryNamesEachTracksArtist) {
  const std::string id = FreedbId(disc->CuePath());
  // A track title is split only at a slash with spaces around it, so "AC/DC / Thunderstruck" gives
  // the artist "AC/DC". A title without that separator falls back to the disc's artist, "Various".
  // The doubled backslash in TTITLE3 puts a backslash and an "n" into the entry, which is how the
  // format writes a line break.
  testutil::CddbServer server(
      {{"misc", id,
        "# xmcd\nDISCID=" + id +
            "\nDTITLE=Various / Hits\nTTITLE0=Madonna / Vogue\nTTITLE1=AC/DC / Thunderstruck\n"
            "TTITLE2=No Artist Here\nTTITLE3=\\n\nEXTD=\nPLAYORDER=\n"}});
  testutil::RunResult r =
      Rip("--format mp3 -q --no-accuraterip --name '%a - %t.%e' --server "
          "127.0.0.1 --port " +
          std::to_string(server.Port()));
  ASSERT_EQ(r.status, 0) << r.error;
  struct Row {
    std::string file, artist, title;
  };
  for (const Row& row : {
           Row{"Madonna - Vogue.mp3", "Madonna", "Vogue"},
           Row{"AC_DC - Thunderstruck.mp3", "AC/DC", "Thunderstruck"},
           Row{"Various - No Artist Here.mp3", "Various", "No Artist Here"},
       }) {
    SCOPED_TRACE(row.file);
    const std::string tags = testutil::MutagenTags(dir.File(row.file));
    EXPECT_THAT(tags, HasSubstr("TPE1=" + row.artist + "\n"));
    EXPECT_THAT(tags, HasSubstr("TIT2=" + row.title + "\n"));
  }
  // A title of nothing but an escaped line break is none: the CD-Text's comes, with the
  // disc's guest on that track.
  std::vector<std::string> guest;
  // The file is found by its prefix because the long title is cut in its name. Exactly one match
  // also shows that the guest is not credited on another track.
  for (const std::string& name : Files(dir.Path()))
    if (name.rfind("Guest - ", 0) == 0) guest.push_back(name);
  ASSERT_EQ(guest.size(), 1u);
  EXPECT_THAT(testutil::MutagenTags(dir.File(guest[0])),
              HasSubstr("TIT2=" + LongTitle() + "\nTPE1=Guest\n"));
}

TEST_F(RipDisc, NoEntryOrNoAnswerLeavesTheNamesToTheCdTextAndTheRipGoesOn) {
  struct Row {
    std::vector<std::string> mode;
    std::string why;
  };
  // Each row starts a server that knows no entry and, after the first row, is told to misbehave in
  // one way. The same failure is then put to both commands: the rip reports it and still ends with
  // 0, whereas lookup, which has nothing else to offer, ends with 1.
  for (const Row& row : {
           Row{{}, "the database has no entry for disc "},
           Row{{"--mode", "silent"},
               "the lookup failed (nothing came from 127.0.0.1 for 1 s (waiting for the "
               "greeting))"},
           Row{{"--mode", "close"},
               "the lookup failed (127.0.0.1 closed the connection (waiting for the greeting))"},
           // The server's own words, not a guess from how far the exchange got.
           Row{{"--mode", "garbage"},
               "the lookup failed (127.0.0.1's answer to the hello is no CDDB reply)"},
           Row{{"--greeting", "433"},
               "the lookup failed (127.0.0.1 refused the connection: \"433 No connections "
               "allowed: 1 users allowed, 1 currently active.\")"},
           Row{{"--query-reply", "409"},
               "the lookup failed (127.0.0.1 answered the query with \"409 No handshake.\")"},
       }) {
    testutil::CddbServer server({}, row.mode);
    SCOPED_TRACE(row.why);
    // The rows write the same file into one folder, so without -y the second row would be refused
    // because of the first row's file. The --timeout of 1 is also what the "for 1 s" in the silent
    // server's message comes from.
    testutil::RunResult r =
        Rip("--format wav -y --tracks 1 --timeout 1 --no-accuraterip --server 127.0.0.1 --port " +
            std::to_string(server.Port()));
    ASSERT_EQ(r.status, 0) << r.error;
    EXPECT_THAT(r.error, HasSubstr(row.why));
    EXPECT_THAT(r.error, HasSubstr("; names from the disc's CD-Text: Ensemble Caf" + kE + " - "));
    EXPECT_TRUE(fs::exists(Album() + "/01 - Overture.wav"));
    testutil::RunResult asked = testutil::Tool("--image " + Quote(disc->CuePath()) +
                                               " lookup --timeout 1 --server 127.0.0.1 --port " +
                                               std::to_string(server.Port()));
    EXPECT_EQ(asked.status, 1);
    EXPECT_THAT(asked.error, ::testing::StartsWith("corvane lookup: "));
  }
}

TEST_F(RipDisc, TheCdTextNamesTheFilesAndTheCueSheetGivesBackTheDisc) {
  // With --htoa the audio before track 1's INDEX 01 is written as track 0. That matters for the
  // cue sheet below, since track 1's pregap then has a file to lie in.
  testutil::RunResult r = Rip("--format wav --no-lookup --htoa");
  ASSERT_EQ(r.status, 0) << r.error;
  EXPECT_EQ(r.output, "");
  EXPECT_THAT(r.error, HasSubstr("no lookup (--no-lookup); names from the disc's CD-Text: "
                                 "Ensemble Caf" + kE + " - Songs/of ..the Disc\n"));
  const std::string base = "Ensemble Caf" + kE + " - Songs_of .the Disc";
  EXPECT_EQ(Files(Album()),
            (std::vector<std::string>{"00 - Hidden Track.wav", "01 - Overture.wav",
                                      "02 - AC_DC.wav", "03 - Track 03.wav", Track4("wav"),
                                      base + ".cue", base + ".log", base + ".m3u"}));
  // Each file holds its track from INDEX 01 to the next one's; track 0 the hidden one.
  struct Span {
    std::string file;
    int32_t start, sectors;
  };
  // Together the spans cover blocks 0 to 749 without gap or overlap. A pregap goes to the file of
  // the track before it: track 2's file runs 190 blocks from 300 to 489, so its last 40 are track
  // 3's pregap.
  for (const Span& s : {Span{"00 - Hidden Track.wav", 0, 75}, Span{"01 - Overture.wav", 75, 225},
                        Span{"02 - AC_DC.wav", 300, 190}, Span{"03 - Track 03.wav", 490, 110},
                        Span{Track4("wav"), 600, 150}}) {
    SCOPED_TRACE(s.file);
    EXPECT_TRUE(testutil::WavDataChunk(Album() + "/" + s.file) == disc->Blocks(s.start, s.sectors));
  }

  EXPECT_EQ(ReadText(Album() + "/" + base + ".m3u"),
            "#EXTM3U\n#EXTINF:1,Ensemble Caf" + kE + " - Hidden Track\n00 - Hidden Track.wav\n"
            "#EXTINF:3,Ensemble Caf" + kE + " - Overture\n01 - Overture.wav\n"
            "#EXTINF:3,Ensemble Caf" + kE + " - AC/DC\n02 - AC_DC.wav\n"
            "#EXTINF:1,Ensemble Caf" + kE + " - ..\n03 - Track 03.wav\n"
            "#EXTINF:2,Guest - " + LongTitle() + "\n" + Track4("wav") + "\n");

  // Our own parser reads the sheet of the files as the disc it came from: every track's
  // start and index points, its pregap, ISRC and texts, the catalogue number.
  const std::string cue = Album() + "/" + base + ".cue";
  const std::string original = Layout(CueSheet::Load(disc->CuePath()));
  EXPECT_EQ(Layout(CueSheet::Load(cue)), original) << ReadText(cue);
  // Track 3's pregap starts at block 450, which is 150 blocks into the file of track 2, hence
  // INDEX 00 at 00:02:00. It has to stand before the FILE line of track 3, because an index counts
  // from the start of the file named last.
  EXPECT_THAT(ReadText(cue), HasSubstr("  TRACK 03 AUDIO\n    TITLE \"..\"\n    INDEX 00 00:02:00\n"
                                   "FILE \"03 - Track 03.wav\" WAVE\n    INDEX 01 00:00:00\n"));
  // Without the hidden track no file holds track 1's pregap: the sheet says PREGAP, and
  // the disc still comes out the same.
  r = Rip("--format wav --no-lookup --force -q");
  ASSERT_EQ(r.status, 0) << r.error;
  EXPECT_EQ(r.error, "");
  EXPECT_THAT(ReadText(cue), HasSubstr("    ISRC GBAYE0000001\n    PREGAP 00:01:00\n"));
  EXPECT_EQ(Layout(CueSheet::Load(cue)), original) << ReadText(cue);

  const std::string log = ReadText(Album() + "/" + base + ".log");
  // The option lines tell how a value came about: one left alone is marked "(default)", a switch
  // that was used is marked "(given)", and an option given with a value shows just that value. In
  // the track table the two numbers are the first sector and the sector count.
  for (const std::string& line :
       {std::string("Drive:        "), std::string(" CORVANE VIRTUAL CD-ROM 1.0\n"),
        std::string("Disc ID:      "), std::string("Catalogue:    0123456789012\n"),
        std::string("Names from:   cd-text\n"), std::string("     1  audio       75      225"),
        std::string("  --format wav\n"), std::string("  --wav 44100:2:16 (default)\n"),
        std::string("  --no-lookup (given)\n"), std::string("  1  " + Album() + "/01 - Overture.wav\n"),
        std::string("     length 00:03 (225 sectors), ripped, read retries 0, "),
        std::string("  4 of 4 audio tracks ripped, ")}) {
    EXPECT_THAT(log, HasSubstr(line));
  }
}

TEST_F(RipDisc, TagsCarryTheNamesAndTheIsrcInEveryFormat) {
  struct Row {
    std::string format, tags;
  };
  const std::string album = "Songs/of ..the Disc", artist = "Ensemble Caf" + kE;
  // The two formats differ in more than field names: mp3 has the track as "2/4" and leaves unknown
  // fields out, while ogg has a plain "2" and lists the unknown ones empty. With no lookup there
  // is no year or genre to write.
  for (const Row& r : {
           Row{"mp3", "TALB=" + album + "\nTIT2=AC/DC\nTPE1=" + artist +
                          "\nTRCK=2/4\nTSRC=GBAYE0000002\n"},
           Row{"ogg", "album=" + album + "\nartist=" + artist +
                          "\ncomment=\ndate=\ndescription=\ngenre=\nisrc=GBAYE0000002\n"
                          "title=AC/DC\ntracknumber=2\nyear=\n"},
       }) {
    SCOPED_TRACE(r.format);
    testutil::RunResult run =
        Rip("--format " + r.format + " --no-lookup -q -y --tracks 2 --name '%n %t.%e'");
    ASSERT_EQ(run.status, 0) << run.error;
    EXPECT_EQ(testutil::MutagenTags(dir.File("02 AC_DC." + r.format)), r.tags);
  }
}

TEST_F(RipDisc, TheTrackListPicksTracksAndATrackTheDiscLacksIsAUsageError) {
  testutil::RunResult r = Rip("--format wav --no-lookup -q --tracks 1,3-4 --name '%n.%e'");
  ASSERT_EQ(r.status, 0) << r.error;
  // The --name template rules the track files alone. Playlist, cue sheet and log keep the disc's
  // own name, and since this template has no folder part they land directly in the output folder.
  EXPECT_EQ(Files(dir.Path()), (std::vector<std::string>{
                                   "01.wav", "03.wav", "04.wav",
                                   "Ensemble Caf" + kE + " - Songs_of .the Disc.cue",
                                   "Ensemble Caf" + kE + " - Songs_of .the Disc.log",
                                   "Ensemble Caf" + kE + " - Songs_of .the Disc.m3u"}));
  // Track 2 is not among the files: track 3's pregap is not held, and the sheet numbers
  // its tracks one after the other.
  const std::string cue = ReadText(dir.File("Ensemble Caf" + kE + " - Songs_of .the Disc.cue"));
  // The pregap runs from block 450 to 489, which is 40 frames. Its sound would be at the end of
  // track 2's file, and as that file is not there the sheet can only state the length.
  EXPECT_THAT(cue, HasSubstr("FILE \"03.wav\" WAVE\n  TRACK 02 AUDIO\n    TITLE \"..\"\n"
                             "    PREGAP 00:00:40\n"));
  EXPECT_THAT(cue, HasSubstr("FILE \"04.wav\" WAVE\n  TRACK 03 AUDIO\n"));
  struct Row {
    std::string options, message;
  };
  // The first row asks for 2 to 9 and is told of track 5, the first one the disc lacks. In the
  // last row the template spells out the very name of the disc's cue sheet, so a track would
  // collide with it.
  for (const Row& row : {
           Row{"--tracks 2-9", "--tracks names track 5, which this disc does not have (it has "
                               "tracks 1 to 4)"},
           Row{"--tracks 4-2", "--tracks takes ranges from the lower number up (2-4), not \"4-2\""},
           Row{"--tracks 0", "--tracks takes track numbers 1 to 99 and ranges of them"},
           Row{"--name ../%t.%e", "--name keeps within the output folder"},
           Row{"--name %q", "--name has no field %q"},
           Row{"--name '%A - %T.cue'",
               " - Songs_of .the Disc.cue, the name of the disc's own playlist, cue sheet or log"},
       }) {
    SCOPED_TRACE(row.options);
    // Files from the rip above are still in the folder, and an existing file is refused with
    // status 2 as well. --force rules that cause out, so the status and message come from the
    // option being tested.
    testutil::RunResult refused = Rip("--format wav --no-lookup --force " + row.options);
    EXPECT_EQ(refused.status, 2);
    EXPECT_THAT(refused.error, HasSubstr(row.message));
  }
}

TEST_F(RipDisc, EqualNamesGetDistinctFilesAndNoneCanLeaveTheOutputFolder) {
  testutil::RunResult r = Rip("--format wav --no-lookup -q --name '%A.%e'");
  ASSERT_EQ(r.status, 0) << r.error;
  const std::string a = "Ensemble Caf" + kE;
  // The template has no track field, so four tracks ask for one name. One keeps it and the others
  // get " (2)" to " (4)"; the plain name comes last in the list because a space sorts before a
  // dot.
  EXPECT_EQ(Files(dir.Path()),
            (std::vector<std::string>{a + " (2).wav", a + " (3).wav", a + " (4).wav",
                                      a + " - Songs_of .the Disc.cue",
                                      a + " - Songs_of .the Disc.log",
                                      a + " - Songs_of .the Disc.m3u", a + ".wav"}));

  // A link in the output folder that leads elsewhere: what would go through it fails.
  testutil::TempDir elsewhere;
  testutil::TempDir out;
  // The link has the name of the folder the default template would create, so the path looks as if
  // it were inside the output folder until the link is followed. A failed track gives status 1,
  // unlike the 2 of a refused command line, and the empty target shows that nothing was written
  // through the link.
  fs::create_symlink(elsewhere.Path(), out.File(a + " - Songs_of .the Disc"));
  r = testutil::Tool("--image " + Quote(disc->CuePath()) + " rip-disc --format wav --no-lookup "
                     "--tracks 1 --output-dir " + Quote(out.Path()));
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.error, HasSubstr("track 1 failed: cannot write "));
  EXPECT_THAT(r.error, HasSubstr("01 - Overture.wav: it lies outside the output folder"));
  EXPECT_TRUE(fs::is_empty(elsewhere.Path()));
}

TEST_F(RipDisc, TheOutputFolderIsTheWorkingFolderUnlessGivenAndMayBeRelative) {
  // Relative folders, and names whose folders do not exist yet, lie inside all the same.
  for (std::string options :
       {"", "--output-dir .", "--output-dir sub", "--output-dir ./sub/../sub"}) {
    SCOPED_TRACE(options);
    testutil::TempDir work;
    // Both options ending in "sub" lead to the same folder, and the other two to the working
    // folder itself. The folder is made beforehand because a path such as ./sub/../sub cannot be
    // resolved by the system until sub exists.
    const std::string folder = options.ends_with("sub") ? work.File("sub") : work.Path();
    fs::create_directories(folder);
    for (const char* name : {"%t.%e", "%A - %T/%n - %t.%e"}) {
      // The command changes into the folder first, since the working folder is what is being
      // tested. The first template puts the file straight into the output folder; the second needs
      // an album folder that has to be created on the way.
      testutil::RunResult r = testutil::Run(
          "cd " + Quote(work.Path()) + " && " + Quote(testutil::Cli()) + " --image " +
          Quote(disc->CuePath()) + " rip-disc --format wav --no-lookup -q --tracks 1 --force " +
          options + " --name '" + name + "'");
      ASSERT_EQ(r.status, 0) << name << ": " << r.error;
    }
    EXPECT_TRUE(fs::is_regular_file(folder + "/Overture.wav"));
    // Album() gives a path under the fixture's own folder, which this test does not write to.
    // Replacing that leading part with the folder in use gives the same album name where it is
    // expected here.
    EXPECT_TRUE(
        fs::is_regular_file(Album().replace(0, dir.Path().size(), folder) + "/01 - Overture.wav"));
  }
}

TEST_F(RipDisc, AnExistingFileStopsTheRipBeforeAnythingIsReadUnlessForced) {
  fs::create_directories(Album());
  testutil::WriteFile(Album() + "/02 - AC_DC.mp3", {'m', 'i', 'n', 'e'});
  testutil::RunResult r = Rip("--format mp3 --no-lookup");
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.error, HasSubstr("02 - AC_DC.mp3 exists; add --force to replace it"));
  // The clash is with track 2, yet no file of track 1 appears either, so the names are checked
  // before the first track is written. The codec found after the forced rip shows that the four
  // bytes were replaced by real mp3 data.
  EXPECT_EQ(Files(Album()), std::vector<std::string>{"02 - AC_DC.mp3"});
  r = Rip("--format mp3 --no-lookup -q -y");
  ASSERT_EQ(r.status, 0) << r.error;
  EXPECT_EQ(testutil::Probe(Album() + "/02 - AC_DC.mp3", "stream=codec_name"), "mp3");
}

TEST_F(RipDisc, JsonTellsEveryEventOnALineOfItsOwn) {
  struct Row {
    std::string jobs, order, stages;
  };
  // One job rips a track at a time; two read the next track while the first is encoded.
  for (const Row& row :
       {Row{"1", "lookup track-start track-done track-start track-done summary", "rip"},
        Row{"2",
            "lookup track-start (track-start track-done|track-done track-start) track-done summary",
            "encode read"}}) {
    SCOPED_TRACE("--jobs " + row.jobs);
    testutil::RunResult r =
        Rip("--format wav --no-lookup --json --tracks 3-4 -y --jobs " + row.jobs);
    ASSERT_EQ(r.status, 0) << r.error;
    EXPECT_EQ(r.error, "");
    testutil::TempDir work;
    testutil::WriteFile(work.File("events"),
                        std::vector<uint8_t>(r.output.begin(), r.output.end()));
    // Each line one object; the events in order, with the fields the README lists.
    testutil::RunResult judged = testutil::Run(Quote(testutil::Python()) + " -c " + Quote(R"(
import json, re, sys
events = [json.loads(line) for line in open(sys.argv[1])]
names = [e['event'] for e in events if e['event'] != 'progress']
print(' '.join(names))
lookup = events[0]
print(lookup['result'], lookup['source'], lookup['artist'], lookup['discid'])
for e in events:
    if e['event'] == 'track-start': print('start', e['track'], e['sectors'], e['file'].endswith('.wav'))
for e in sorted((e for e in events if e['event'] == 'track-done'), key=lambda e: e['track']):
    sums = all(re.fullmatch('[0-9A-F]{8}', e[k]) for k in ('crc32', 'arv1', 'arv2'))
    print('done', e['track'], e['retries'], e['seconds'], sums, e['accuraterip'])
p = [e for e in events if e['event'] == 'progress']
print('progress', all(0 <= e['percent'] <= 100 and 0 <= e['disc_percent'] <= 100 for e in p),
      max(e['percent'] for e in p), round(max(e['disc_percent'] for e in p)),
      ' '.join(sorted(set(e['stage'] for e in p))))
for t in (3, 4):
    mine = [e['percent'] for e in p if e['track'] == t]
    print('track', t, mine == sorted(mine), mine[-1])
s = events[-1]
print(s['ripped'], s['failed'], s['skipped'], s['stopped'], s['audio_seconds'], s['read_errors'],
      s['playlist'].endswith('.m3u'), s['cue_sheet'].endswith('.cue'), s['log'].endswith('.log'),
      s['accuraterip'], s['accuraterip_reason'])
)") + " " + Quote(work.File("events")));
    ASSERT_EQ(judged.status, 0) << judged.error << r.output;
    // The seconds are sectors over 75, to three places: 110 give 1.467, 150 give 2, and the 260
    // together 3.467. The last line shows that --no-lookup also turns the AccurateRip check off
    // and is reported as the reason. The brackets are escaped because the whole output is matched
    // as a regular expression.
    EXPECT_THAT(judged.output,
                ::testing::MatchesRegex(
                    row.order +
                    "\nskipped cd-text Ensemble Caf.+ [0-9a-f]{8}\n"
                    "start 3 110 True\nstart 4 150 True\n"
                    "done 3 0 1.467 True not-checked\ndone 4 0 2 True not-checked\n"
                    "progress True 100 100 " +
                    row.stages +
                    "\n"
                    "track 3 True 100\ntrack 4 True 100\n"
                    "\\[3, 4\\] \\[\\] \\[\\] False 3.467 0 True True True skipped --no-lookup\n"));
  }
}

TEST_F(RipDisc, TocShowsTheCdTextCatalogueNumberIsrcsPregapsAndTheHiddenTrack) {
  testutil::RunResult text = testutil::Tool("--image " + Quote(disc->CuePath()) + " toc");
  ASSERT_EQ(text.status, 0) << text.error;
  // Lengths are cut to whole seconds here, so track 2's 190 sectors show as 00:02 although the
  // playlist rounds them to 3. Pregaps are in minutes, seconds and frames: 00:00:40 is the 40
  // blocks between track 3's two indexes.
  EXPECT_EQ(text.output,
            " track  type     start  sectors  length    pregap  ISRC\n"
            "     1  audio       75      225   00:03  00:01:00  GBAYE0000001\n"
            "     2  audio      300      190   00:02  00:00:00  GBAYE0000002\n"
            "     3  audio      490      110   00:01  00:00:40\n"
            "     4  audio      600      150   00:02  00:00:00\n"
            " lead-out          750\n"
            "hidden track: 00:01:00 before track 1 (75 sectors; rip --track 0 or rip-disc --htoa)\n"
            "catalogue number: 0123456789012\n"
            "CD-Text:\n"
            "  disc      title       Songs/of ..the Disc\n"
            "  disc      performer   Ensemble Caf" + kE + "\n"
            "  track 1   title       Overture\n"
            "  track 2   title       AC/DC\n"
            "  track 3   title       ..\n"
            "  track 4   title       " + LongTitle() + "\n"
            "  track 4   performer   Guest\n");
  testutil::RunResult json = testutil::Tool("--image " + Quote(disc->CuePath()) + " toc --json");
  ASSERT_EQ(json.status, 0) << json.error;
  testutil::TempDir work;
  testutil::WriteFile(work.File("toc"), std::vector<uint8_t>(json.output.begin(), json.output.end()));
  testutil::RunResult judged = testutil::Run(
      Quote(testutil::Python()) + " -c " + Quote(R"(
import json, sys
d = json.load(open(sys.argv[1]))
print(d['catalog'], d['hidden_track_sectors'], d['cdtext']['title'], d['cdtext']['performer'])
for t in d['tracks']:
    print(t['number'], t['pregap_sectors'], t['isrc'] or '-', t['cdtext']['title'][:8], t['cdtext']['performer'] or '-')
)") + " " + Quote(work.File("toc")));
  ASSERT_EQ(judged.status, 0) << judged.error;
  // Python cuts the title after 8 characters, which for this title are 16 bytes, so the C++ side
  // takes 16. A dash stands for a missing ISRC or performer.
  EXPECT_EQ(judged.output, "0123456789012 75 Songs/of ..the Disc Ensemble Caf" + kE + "\n"
                           "1 75 GBAYE0000001 Overture -\n2 0 GBAYE0000002 AC/DC -\n"
                           "3 40 - .. -\n4 0 - " + LongTitle().substr(0, 16) + " Guest\n");
  // The hidden track is track 0 for rip too.
  testutil::RunResult hidden = testutil::Tool("--image " + Quote(disc->CuePath()) +
                                              " read --track 0 --output -");
  ASSERT_EQ(hidden.status, 0) << hidden.error;
  // The output is compared with the bare blocks, so what arrives on standard output has no header
  // in front. These are the 75 sectors before track 1's INDEX 01, the same ones rip-disc --htoa
  // puts into its track 0 file.
  EXPECT_TRUE(std::vector<uint8_t>(hidden.output.begin(), hidden.output.end()) == disc->Blocks(0, 75));
}

}  // namespace corvane
