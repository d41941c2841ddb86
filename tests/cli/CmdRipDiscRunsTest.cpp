// corvane rip-disc as a disc's troubles and a user's hands shape the run: an unreadable
// sector, a data track among the audio, a disc that says nothing of itself, a stop, the
// display on a terminal, and the exit statuses; the disc ID against libdiscid's.
#include <discid/discid.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "InProcess.h"
#include "cli/DiscLookup.h"
#include "fixtures/AudioDisc.h"
#include "fixtures/CddbServer.h"
#include "fixtures/SheetDisc.h"
#include "fixtures/TestDisc.h"
#include "fixtures/ToolRun.h"
#include "platform/devices/DriveFaults.h"

namespace corvane {

using ::testing::HasSubstr;
using ::testing::Not;
using testutil::Quote;
using testutil::ReadText;
using testutil::FilesBelow;

namespace {

const std::string kUnknown = "Unknown Artist - Unknown Album";

}  // namespace

TEST(RipDiscRuns, AnUnreadableSectorFailsItsTrackAndTheOthersAreRipped) {
  testutil::AudioDisc disc({100 * 2352, 120 * 2352, 80 * 2352});
  testutil::TempDir dir;
  const std::string letter(1, disc.Letter());
  // Track 2 cannot be read at its 50th block; track 3's first block needs two tries more.
  disc.Faults()->FailSector(disc.Start(2) + 50);
  struct Way {
    std::string jobs;
    bool json;
  };
  for (const auto& [jobs, json] :
       {Way{"1", false}, Way{"1", true}, Way{"3", false}, Way{"3", true}}) {
    SCOPED_TRACE("--jobs " + jobs + (json ? " --json" : ""));
    // Inside the track, where finding its pregap reads nothing.
    disc.Faults()->FailSector(disc.Start(3) + 40, 2);
    testutil::RunResult r = testutil::ToolInProcess(
        {"rip-disc", "--drive", letter, "--format", "wav", "--no-lookup", "--force", "--output-dir",
         dir.Path(), json ? "--json" : "-q", "--jobs", jobs});
    EXPECT_EQ(r.status, 1) << r.error;
    const std::string album = dir.File(kUnknown);
    EXPECT_EQ(FilesBelow(album), (std::vector<std::string>{"01 - Track 01.wav", "03 - Track 03.wav",
                                                      kUnknown + ".cue", kUnknown + ".log",
                                                      kUnknown + ".m3u"}));
    EXPECT_TRUE(testutil::WavDataChunk(album + "/01 - Track 01.wav") == disc.Track(1));
    EXPECT_TRUE(testutil::WavDataChunk(album + "/03 - Track 03.wav") == disc.Track(3));
    const std::string sector = std::to_string(disc.Start(2) + 50);
    // What the drive tells of the sector, after the library's own text.
    const std::string kUnreadable = "the disc cannot be read there (unrecovered read error)";
    if (json) {
      EXPECT_EQ(r.error, "");
      EXPECT_THAT(r.output, HasSubstr("{\"event\": \"track-error\", \"track\": 2, "));
      EXPECT_THAT(r.output, HasSubstr("\"stopped\": false, \"error\": 6, \"message\": \"Read error "
                                      "at sector " + sector + " (Track 2): " + kUnreadable +
                                      "; removed "));
      EXPECT_THAT(r.output, HasSubstr("{\"event\": \"track-done\", \"track\": 3, \"file\": \""));
      EXPECT_THAT(r.output, HasSubstr("\"retries\": 2, "));
      EXPECT_THAT(r.output, HasSubstr("\"ripped\": [1, 3], \"failed\": [2], \"skipped\": [], "
                                      "\"stopped\": false, "));
      EXPECT_THAT(r.output, HasSubstr("\"read_errors\": 1, \"read_retries\": 8, "));
    } else {
      // Quiet: the failures alone.
      EXPECT_THAT(r.error, ::testing::StartsWith("corvane rip-disc: track 2 failed: Read error at "
                                                 "sector " + sector + " (Track 2): " +
                                                 kUnreadable + "; removed "));
      EXPECT_THAT(r.error, ::testing::EndsWith(" (error 6)\ncorvane rip-disc: failed: track 2\n"));
      EXPECT_EQ(r.output, "");
    }
    // Both tries of the block of four and the three of the block alone, and track 3's two.
    const std::string log = ReadText(album + "/" + kUnknown + ".log");
    EXPECT_THAT(log, HasSubstr("failed, read retries 6, "));
    EXPECT_THAT(log, HasSubstr("     error 6: Read error at sector " + sector + " (Track 2)"));
    EXPECT_THAT(log, HasSubstr("ripped, read retries 2, "));
    EXPECT_THAT(log, HasSubstr("  2 of 3 audio tracks ripped, "));
    EXPECT_THAT(log, HasSubstr("1 read errors, 8 read retries\n  failed: track 2\n"));
    EXPECT_THAT(ReadText(album + "/" + kUnknown + ".m3u"), Not(HasSubstr("02 - ")));
  }
  // What could be read is kept when asked: the track's first sectors, as a file of its own.
  for (const std::string jobs : {"1", "3"}) {
    SCOPED_TRACE("--jobs " + jobs);
    testutil::TempDir kept;
    testutil::RunResult r = testutil::ToolInProcess(
        {"rip-disc", "--drive", letter, "--format", "wav", "--no-lookup", "-q", "--keep-partial",
         "--tracks", "2", "--output-dir", kept.Path(), "--jobs", jobs});
    EXPECT_EQ(r.status, 1);
    const std::string part = kept.File(kUnknown + "/02 - Track 02.wav.part");
    EXPECT_THAT(r.error, HasSubstr("; what was written is kept as " + part));
    const std::vector<uint8_t> audio = testutil::WavDataChunk(part);
    const std::vector<uint8_t>& track = disc.Track(2);
    EXPECT_GT(audio.size(), 0u);
    EXPECT_LE(audio.size(), size_t(50 * 2352));
    EXPECT_TRUE(std::equal(audio.begin(), audio.end(), track.begin()));
  }
}

TEST(RipDiscRuns, ADataTrackAmongTheAudioIsSkippedAndNamed) {
  // Audio, data, audio: the data track is named in the summary and makes no file.
  const std::vector<uint8_t> music = testutil::TestDisc::Sectors(testutil::MusicPcm(2.0), 150);
  std::vector<uint8_t> bin = music;
  bin.resize(bin.size() + 100 * 2352, 0x5A);
  bin.insert(bin.end(), music.begin(), music.end());
  testutil::SheetDisc disc(
      "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
      "  TRACK 02 MODE1/2352\n    INDEX 01 00:02:00\n  TRACK 03 AUDIO\n    INDEX 01 00:03:25\n",
      bin);
  testutil::TempDir dir;
  testutil::RunResult r = testutil::Tool("--image " + Quote(disc.CuePath()) +
                                         " rip-disc --format ogg --no-lookup --output-dir " +
                                         Quote(dir.Path()));
  ASSERT_EQ(r.status, 0) << r.error;
  EXPECT_THAT(r.error, HasSubstr("corvane rip-disc: track 2 is a data track: skipped\n"));
  EXPECT_THAT(r.error, HasSubstr("corvane rip-disc: 2 of 2 tracks ripped, 0:04 of audio in "));
  EXPECT_THAT(r.error, HasSubstr("corvane rip-disc: skipped: data track 2\n"));
  EXPECT_EQ(FilesBelow(dir.Path()),
            (std::vector<std::string>{kUnknown + "/01 - Track 01.ogg", kUnknown + "/03 - Track 03.ogg",
                                      kUnknown + "/" + kUnknown + ".cue",
                                      kUnknown + "/" + kUnknown + ".log",
                                      kUnknown + "/" + kUnknown + ".m3u"}));
  EXPECT_THAT(ReadText(dir.File(kUnknown + "/" + kUnknown + ".log")),
              HasSubstr("  2  -\n     length 00:01 (100 sectors), data track, skipped"));
  // Only data asked for: nothing to rip.
  r = testutil::Tool("--image " + Quote(disc.CuePath()) + " rip-disc --format ogg --no-lookup " +
                     "--tracks 2 --output-dir " + Quote(dir.Path()));
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.error, HasSubstr("has no audio track among those asked for (error 3)"));
}

TEST(RipDiscRuns, ADiscThatSaysNothingOfItselfGetsUnknownNamesAndSaysSo) {
  testutil::TestDisc disc({testutil::SpeechPcm("One."), testutil::SpeechPcm("Two.")}, false);
  testutil::TempDir dir;
  struct Row {
    std::string options, why;
  };
  for (const Row& row : {
           Row{"--no-lookup", "no lookup (--no-lookup)"},
           // Nothing listens there: the lookup fails, and the rip goes on.
           Row{"--server 127.0.0.1 --port 1",
               "the lookup failed (cannot connect to 127.0.0.1 port 1: Connection refused.)"},
       }) {
    SCOPED_TRACE(row.options);
    testutil::RunResult r =
        testutil::Tool("--image " + Quote(disc.Cue()) +
                       " rip-disc --format mp3 --force --no-accuraterip --output-dir " +
                       Quote(dir.Path()) + " " + row.options);
    ASSERT_EQ(r.status, 0) << r.error;
    EXPECT_THAT(r.error, HasSubstr("corvane rip-disc: " + row.why));
    EXPECT_THAT(r.error, HasSubstr(" and the disc has no CD-Text: the files are named Unknown "
                                   "Artist, Unknown Album and Track NN\n"));
    EXPECT_EQ(testutil::MutagenTags(dir.File(kUnknown + "/02 - Track 02.mp3")),
              "TALB=Unknown Album\nTIT2=Track 02\nTPE1=Unknown Artist\nTRCK=2/2\n");
  }
}

TEST(RipDiscRuns, OnATerminalTheTrackAndTheDiscHaveBarsWithSpeedAndTimeLeft) {
  testutil::TestDisc disc({testutil::TestDisc::Sectors(testutil::MusicPcm(4.0), 300),
                           testutil::TestDisc::Sectors(testutil::MusicPcm(4.0, 40), 300)},
                          false);
  testutil::TempDir dir;
  const std::string line = Quote(testutil::Cli()) + " --image " + Quote(disc.Cue()) +
                           " rip-disc --format mp3 --no-lookup --output-dir " + Quote(dir.Path());
  testutil::RunResult r = testutil::Run("script -qec " + Quote(line) + " /dev/null");
  ASSERT_EQ(r.status, 0) << r.output;
  // "  [##########          ]  50%  disc [#####               ] 25%  41.2x  0:01 left"
  int bars = 0, timed = 0;
  std::istringstream shown(r.output);
  for (std::string piece; std::getline(shown, piece, '\r');) {
    if (piece.find("disc [") == std::string::npos) continue;
    ++bars;
    EXPECT_THAT(piece, ::testing::ContainsRegex(
                           "^  \\[[# ]{20}\\] +[0-9]+%  disc \\[[# ]{20}\\] [0-9]+%"));
    if (piece.find("x  ") != std::string::npos) {
      EXPECT_THAT(piece, ::testing::ContainsRegex("[0-9.]+x  [0-9]+:[0-9]{2} left"));
      ++timed;
    }
  }
  EXPECT_GT(bars, 4) << r.output;
  EXPECT_GT(timed, 2) << r.output;
  EXPECT_THAT(r.output, HasSubstr("  track 2 ripped: 00:04 of audio"));
  EXPECT_THAT(r.output, HasSubstr("corvane rip-disc: 2 of 2 tracks ripped, 0:08 of audio in "));
}

TEST(RipDiscRuns, ExitStatusesTellHowTheRipEnded) {
  testutil::AudioDisc disc({200 * 2352, 200 * 2352});
  testutil::TempDir dir;
  const std::string image = "--image " + Quote(disc.CuePath()) + " ";
  struct Row {
    std::string words;
    int status;
    std::string message;
  };
  for (const Row& row : {
           Row{"rip-disc --no-lookup -q --format wav --output-dir " + Quote(dir.Path()), 0, ""},
           Row{"rip-disc --no-lookup --output-dir " + Quote(dir.Path()), 2,
               "--format FORMAT is needed"},
           Row{"rip-disc --no-lookup --format flac", 2, "--format takes wav, acm"},
           Row{"rip-disc --no-lookup --format wav --output-dir " + Quote(dir.Path()), 2,
               "exists; add --force to replace it"},
           Row{"rip-disc --no-lookup --format wav --port 0", 2, "--port takes a whole number"},
           Row{"rip-disc --no-lookup --format wav --output-dir /dev/null", 2,
               "--output-dir /dev/null is not a folder"},
           Row{"rip-disc --no-lookup --format mp3 --ogg-quality 3", 2, "--ogg-quality"},
           Row{"rip-disc --no-lookup --format wav --drive Q", 1, "there is no drive Q"},
       }) {
    SCOPED_TRACE(row.words);
    testutil::RunResult r = testutil::Tool(image + row.words);
    EXPECT_EQ(r.status, row.status) << r.error;
    EXPECT_THAT(r.error, HasSubstr(row.message));
  }
  // A stop: the tracks being ripped go, the log says so, 128 + the signal; with one job
  // and with the tracks encoded on threads of their own.
  testutil::AudioDisc longer({3000 * 2352, 3000 * 2352});
  for (const std::string jobs : {"1", "2"}) {
    SCOPED_TRACE("--jobs " + jobs);
    testutil::TempDir stopped;
    testutil::RunningTool tool({"--image", longer.CuePath(), "rip-disc", "--no-lookup", "--format",
                                "mp3", "--output-dir", stopped.Path(), "--jobs", jobs});
    ASSERT_TRUE(tool.WaitForLine(
        [](const std::string& l) { return l.find("track 1 ->") != std::string::npos; }));
    tool.Signal(SIGINT);
    EXPECT_EQ(tool.Wait(), 130) << tool.error;
    EXPECT_THAT(tool.error, HasSubstr("track 1 stopped; removed "));
    EXPECT_EQ(FilesBelow(stopped.Path()),
              std::vector<std::string>{kUnknown + "/" + kUnknown + ".log"});
    const std::string log = ReadText(stopped.File(kUnknown + "/" + kUnknown + ".log"));
    EXPECT_THAT(log, HasSubstr("stopped before the end"));
    EXPECT_THAT(log, HasSubstr("  2  " + stopped.Path() + "/" + kUnknown +
                               "/02 - Track 02.mp3\n"
                               "     length 00:40 (3000 sectors), stopped"));
  }
}

// A stop while the database is asked ends the lookup at once, not at the server's time-out,
// and nothing is ripped.
TEST(RipDiscRuns, AStopDuringTheLookupEndsItAtOnce) {
  testutil::AudioDisc disc({300 * 2352});
  int offsets[] = {300 + 150, 150};
  DiscId* judge = discid_new();
  ASSERT_TRUE(discid_put(judge, 1, 1, offsets));
  const std::string id = discid_get_freedb_id(judge);
  discid_free(judge);
  // The entry comes without its end, and then the server says nothing more.
  testutil::CddbServer stalling(
      {{"rock", id, "# xmcd\nDISCID=" + id + "\nDTITLE=A / B\nTTITLE0=T\nEXTD=\nEXTT0=\n"}},
      {"--mode", "no-terminator"});
  testutil::TempDir out;
  testutil::RunningTool tool({"--image", disc.CuePath(), "rip-disc", "--format", "wav", "--server",
                              "127.0.0.1", "--port", std::to_string(stalling.Port()), "--timeout",
                              "60", "--no-accuraterip", "--output-dir", out.Path()});
  const auto asked = [&] {
    for (const std::string& line : stalling.Received())
      if (line.starts_with("cddb read")) return true;
    return false;
  };
  for (int i = 0; i < 500 && !asked(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(asked());
  const auto signalled = std::chrono::steady_clock::now();
  tool.Signal(SIGINT);
  EXPECT_EQ(tool.Wait(), 130) << tool.error;
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(5));
  EXPECT_THAT(tool.error, HasSubstr("the lookup failed (stopped by signal 2)"));
  EXPECT_THAT(tool.error, HasSubstr("0 of 1 tracks ripped"));
}

TEST(RipDiscRuns, TheDiscIdIsLibdiscidsFreedbId) {
  struct Row {
    std::vector<int32_t> starts;
    int32_t leadout;
  };
  for (const Row& row : {
           Row{{0}, 4500},
           Row{{0, 15000, 30000, 45000}, 60000},
           Row{{33, 20000, 81234}, 330000},
           Row{{0, 450, 825, 1150}, 1251},
       }) {
    cli::DiscLayout layout;
    for (size_t i = 0; i < row.starts.size(); ++i) {
      cli::TrackLayout track;
      track.number = int32_t(i + 1);
      track.start = row.starts[i];
      layout.tracks.push_back(track);
    }
    layout.leadout = row.leadout;
    int offsets[100] = {row.leadout + 150};
    for (size_t i = 0; i < row.starts.size(); ++i) offsets[i + 1] = row.starts[i] + 150;
    DiscId* judge = discid_new();
    ASSERT_TRUE(discid_put(judge, 1, int(row.starts.size()), offsets));
    EXPECT_EQ(cli::DiscId(layout), discid_get_freedb_id(judge)) << row.leadout;
    discid_free(judge);
  }
}

}  // namespace corvane
