// corvane rip end to end: the file and what stands in it, the streams the tool writes to,
// the files it keeps or refuses to replace, and the failures a user meets.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/TestDisc.h"
#include "fixtures/ToolRun.h"

namespace corvane {

using testutil::Quote;
using testutil::TestDisc;

namespace {

// One disc serves the whole suite, and the temporary folder is new for each test, which lets
// Files() prove what a rip left behind. Rip adds neither -q nor --force, because progress and
// refusals are themselves under test here.
struct CmdRip : ::testing::Test {
  // The last track is made of 451 sectors; at 75 a second that is just over 6 seconds, which is
  // why --start 6 is refused further down as past its end.
  static void SetUpTestSuite() {
    // A data track first: the audio tracks are 2 and 3 on the disc.
    disc = new TestDisc({testutil::SpeechPcm("Track two of the test disc."),
                         TestDisc::Sectors(testutil::MusicPcm(6.0), 451)},
                        false, 10000);
  }
  static void TearDownTestSuite() {
    delete disc;
    disc = nullptr;
  }
  static TestDisc* disc;
  testutil::TempDir dir;

  testutil::RunResult Rip(const std::string& options) {
    return testutil::Tool("--image " + Quote(disc->Cue()) + " rip " + options);
  }
  // Directory order is unspecified, so the names are sorted to compare equal to a fixed list. Part
  // files are listed as well, and a forgotten one fails the comparison.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TestDisc* CmdRip::disc = nullptr;

}  // namespace

TEST_F(CmdRip, AWavOfTheTracksBytesProgressOnStandardErrorNothingOnStandardOutput) {
  std::string out = dir.File("t3.wav");
  testutil::RunResult r = Rip("--drive 0 --track 3 --output " + Quote(out));
  ASSERT_EQ(r.status, 0) << r.error;
  EXPECT_EQ(r.output, "");
  // Track() counts the audio tracks from 1, so disc track 3, behind the data track, is Track(2).
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing about a megabyte of bytes.
  EXPECT_TRUE(testutil::WavDataChunk(out) == disc->Track(2)) << "the data chunk differs";
  EXPECT_EQ(testutil::Probe(out, "stream=codec_name"), "pcm_s16le");
  EXPECT_EQ(Files(), std::vector<std::string>{"t3.wav"});

  // Not a terminal: one line per whole percent step, rising to 100, then where it went.
  std::istringstream lines(r.error);
  std::vector<std::string> seen;
  for (std::string line; std::getline(lines, line);) seen.push_back(line);
  // This also guards the index seen.size() - 2 below, which would wrap around on a shorter list.
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.back(), "corvane rip: track 3 -> " + out);
  EXPECT_EQ(seen[seen.size() - 2], "100%");
  int last = -1;
  // The bound leaves out the last line, which names the file and holds no percentage.
  for (size_t i = 0; i + 1 < seen.size(); ++i) {
    int percent = std::stoi(seen[i]);
    // stoi stops at the first character that is not a digit, so turning the number back into text
    // is what rejects extras such as "07%" or "7% done".
    EXPECT_EQ(seen[i], std::to_string(percent) + "%");
    // Starting from -1 allows a first line of 0%, and the strict comparison rejects a percentage
    // printed twice.
    EXPECT_GT(percent, last) << "line " << i;
    last = percent;
  }
}

TEST_F(CmdRip, OnATerminalEveryBarPastTheStartShowsTheSpeed) {
  // A partial rip has its own start and length, so the speed is checked for a whole track, for a
  // late start and for a range that ends early.
  for (const std::string range : {"", "--start 2", "--start 2 --length 3"}) {
    SCOPED_TRACE(range);
    std::string rip = Quote(testutil::Cli()) + " --image " + Quote(disc->Cue()) +
                      " rip --track 3 --output " + Quote(dir.File("t.wav")) + " --force " + range;
    // script runs the command on a pseudo-terminal, which makes the tool draw its bar; -e passes
    // on the command's exit status, without which the next line would prove nothing about the rip.
    testutil::RunResult result = testutil::Run("script -qec " + Quote(rip) + " /dev/null");
    ASSERT_EQ(result.status, 0) << result.output << result.error;
    // The bar is redrawn in place: "[####   ]  42%   12.3x".
    std::istringstream bars(result.output);
    int shown = 0;
    for (std::string bar; std::getline(bars, bar, '\r');) {
      size_t percent = bar.find("%");
      // Pieces between carriage returns that are not bars, such as the closing message, are
      // skipped.
      if (bar.rfind("[", 0) != 0 || percent == std::string::npos) continue;
      // The number is read after the bracket: "]  42%" gives 42, as stoi skips the blanks. Bars
      // below 10% may still lack a speed.
      if (std::stoi(bar.substr(bar.find("]") + 1)) < 10) continue;
      ++shown;
      // The search begins at the percent sign, so an x in front of it does not count.
      EXPECT_NE(bar.find("x", percent), std::string::npos) << bar;
    }
    // If the output held no bar at all, the loop would check nothing and pass; this makes that a
    // failure.
    EXPECT_GT(shown, 0) << result.output;
  }
}

TEST_F(CmdRip, TheFormatIsToldByTheExtensionAndTheTagsGoIntoEveryFormat) {
  // The track number is the track's own; MP3 adds the disc's count of tracks.
  const std::string tags = "--title 'Tïtle' --artist Artist --year 2003-05-01";
  struct Row {
    std::string file, codec, tags;
  };
  // The upper-case t.OGG shows that the case of the extension does not matter. The total in 3/3
  // includes the data track. The WMA row contains libavformat's own version text, so it has to
  // change along with that library.
  for (const Row& r : {
           Row{"t.wav", "pcm_s16le", "IART=Artist\nICRD=2003-05-01\nINAM=Tïtle\nITRK=3\n"},
           Row{"t.mp3", "mp3", "TDRC=2003-05-01\nTIT2=Tïtle\nTPE1=Artist\nTRCK=3/3\n"},
           Row{"t.OGG", "vorbis",
               "album=\nartist=Artist\ncomment=\ndate=2003-05-01\ndescription=\ngenre=\n"
               "title=Tïtle\ntracknumber=3\nyear=2003-05-01\n"},
           Row{"t.ape", "ape",
               "Album=\nArtist=Artist\nComment=\nGenre=\nTitle=Tïtle\nTrackNumber=3\n"
               "Year=2003-05-01\n"},
           Row{"t.wma", "wmav2",
               "Author=Artist\nDescription=\nTitle=Tïtle\nWM/AlbumTitle=\n"
               "WM/EncodingSettings=Lavf59.27.100\nWM/Genre=\nWM/TrackNumber=3\n"
               "WM/Year=2003-05-01\n"},
       }) {
    SCOPED_TRACE(r.file);
    std::string out = dir.File(r.file);
    testutil::RunResult result = Rip("--track 3 -q --output " + Quote(out) + " " + tags);
    ASSERT_EQ(result.status, 0) << result.error;
    EXPECT_EQ(testutil::Probe(out, "stream=codec_name"), r.codec);
    // The complete listing is compared, so a surplus tag fails as well as a missing one.
    EXPECT_EQ(testutil::MutagenTags(out), r.tags);
  }
}

TEST_F(CmdRip, AnExistingFileIsKeptUnlessForcedEvenAReadOnlyOne) {
  std::string out = dir.File("t.mp3");
  testutil::WriteFile(out, {'m', 'i', 'n', 'e'});
  ASSERT_EQ(chmod(out.c_str(), 0444), 0);
  testutil::RunResult r = Rip("--track 2 --output " + Quote(out));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.error, "corvane rip: " + out + " exists; add --force to replace it\n");
  // A refusal must leave the old bytes alone, not just the name.
  EXPECT_TRUE(testutil::ReadFile(out) == std::vector<uint8_t>({'m', 'i', 'n', 'e'}));
  // A part file left from before is no one's to overwrite either.
  std::filesystem::rename(out, out + ".part");
  r = Rip("--track 2 --output " + Quote(out));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.error.find(out + ".part exists"), std::string::npos) << r.error;
  // The first pass meets the read-only part file and no t.mp3; the second meets the t.mp3 the
  // first one made. Together they force the replacement of both kinds of leftover.
  for (const std::string force : {"--force", "-y"}) {
    r = Rip("--track 2 -q " + force + " --output " + Quote(out));
    ASSERT_EQ(r.status, 0) << r.error;
    EXPECT_EQ(testutil::Probe(out, "stream=codec_name"), "mp3");
  }
  EXPECT_EQ(Files(), std::vector<std::string>{"t.mp3"});
}

TEST_F(CmdRip, StandardOutputStreamsWavMp3AndOgg) {
  struct Row {
    std::string format, codec;
  };
  for (const Row& r : {Row{"wav", "pcm_s16le"}, Row{"mp3", "mp3"}, Row{"ogg", "vorbis"}}) {
    SCOPED_TRACE(r.format);
    const std::string stream = dir.File("stream." + r.format);
    // tee keeps a copy of the raw stream for the tag check while ffmpeg decodes the same bytes to
    // plain samples.
    testutil::RunResult result =
        Rip("--track 3 -q --title Streamed --format " + r.format + " --output - | tee " +
            Quote(stream) + " | ffmpeg -nostdin -v error -i - -f s16le -");
    ASSERT_EQ(result.status, 0) << result.error;
    EXPECT_EQ(result.error, "");
    // WAV must return the exact samples. The lossy formats may differ in length by encoder delay
    // and padding: 3 frames of 1152 samples at 4 bytes each, or 13824 bytes.
    if (r.format == "wav")
      EXPECT_TRUE(std::vector<uint8_t>(result.output.begin(), result.output.end()) ==
                  disc->Track(2));
    else
      EXPECT_NEAR(double(result.output.size()), double(disc->Track(2).size()), 3 * 1152 * 4);
    // The tags travel in the stream, where a reader at its other end finds them.
    testutil::RunResult tags = testutil::Run(
        "ffprobe -v error -show_entries format_tags=title:stream_tags=title -of csv=p=0 - < " +
        Quote(stream));
    EXPECT_NE(tags.output.find("Streamed"), std::string::npos) << tags.output << tags.error;
    // The folder has to be empty again for the Files() check after the loop.
    std::filesystem::remove(stream);
  }
  // A reader that takes a little and goes: the rip ends at once, quietly, and leaves nothing.
  testutil::RunResult head = testutil::Run(
      "bash -c " + Quote("cd " + Quote(dir.Path()) + " && timeout 20 " + Quote(testutil::Cli()) +
                         " --image " + Quote(disc->Cue()) +
                         " rip --track 3 --format wav --output - | head -c 1000 >/dev/null; "
                         "echo ${PIPESTATUS[0]}"));
  // 141 is 128 + 13, the shell's status for a process ended by SIGPIPE. A rip that hung would show
  // timeout's 124 instead.
  EXPECT_EQ(head.output, "141\n");
  EXPECT_EQ(head.error.find("corvane"), std::string::npos) << head.error;
  EXPECT_TRUE(Files().empty());
  // Formats that write their head last refuse a pipe; one that reads its file back refuses
  // anything but a file; and a terminal takes no audio.
  for (const std::string& words :
       {std::string("--format ape --output - | cat"), std::string("--format wma --output - | cat"),
        std::string("--format wma --output /dev/null")}) {
    testutil::RunResult refused = Rip("--track 3 " + words);
    EXPECT_NE(refused.error.find("needs a file; "), std::string::npos) << words << refused.error;
    // Whatever reached the pipe would come out of cat, so empty output means that the refusal came
    // before any audio was written.
    EXPECT_EQ(refused.output, "");
  }
  testutil::RunResult terminal =
      testutil::Run("script -qec " +
                    Quote(Quote(testutil::Cli()) + " --image " + Quote(disc->Cue()) +
                          " rip --track 3 --format wav --output -") +
                    " /dev/null");
  // The message is looked for in output because a pseudo-terminal carries standard output and
  // standard error together.
  EXPECT_NE(terminal.output.find("standard output is a terminal, not a file to write"),
            std::string::npos)
      << terminal.output;
}

TEST_F(CmdRip, DevicesAndNamedPipesAreWrittenDirectlyAndKept) {
  std::string fifo = dir.File("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The reader runs first and ends when the rip closes the pipe.
  testutil::RunResult r =
      testutil::Run("cat " + Quote(fifo) + " > " + Quote(dir.File("got")) + " & " +
                    Quote(testutil::Cli()) + " --image " + Quote(disc->Cue()) +
                    " rip -q --track 3 --format mp3 " + "--output " + Quote(fifo) + "; wait");
  ASSERT_EQ(r.status, 0) << r.error;
  EXPECT_EQ(testutil::Probe(dir.File("got"), "stream=codec_name"), "mp3");
  struct stat st;
  ASSERT_EQ(stat(fifo.c_str(), &st), 0);
  // A rip that wrote a part file and renamed it would have put a regular file in the pipe's place.
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(Rip("--track 3 -q --format ape --output /dev/null").status, 0);
  // Nobody reads the pipe now, so the refusal has to come before a blocking open, which would wait
  // for a reader forever.
  EXPECT_EQ(Rip("--track 3 -q --format ape --output " + Quote(fifo)).status, 2);
  // A device is written front to back, as a pipe is: nothing is read back from it, and no
  // codec library speaks to the user.
  for (const char* format : {"mp3", "ogg", "wav"}) {
    testutil::RunResult quiet = Rip(std::string("--track 3 -q --format ") + format +
                                    " --output /dev/null");
    EXPECT_EQ(quiet.status, 0) << format;
    EXPECT_EQ(quiet.error, "") << format;
  }
}

TEST_F(CmdRip, FailuresAreOneMessageWithTheLibrarysNumberAndLeaveNoFile) {
  const std::string out = " --output " + Quote(dir.File("x.wav"));
  struct Row {
    std::string options;
    int status;
    std::string message;
  };
  // Messages are compared as beginnings, so they can stop where the text depends on the machine,
  // as at the list of drives. /dev/full accepts the open and fails the writes, which tests an
  // error in the middle of a rip. The name x.wav.part shows which file is created first.
  for (const Row& r : {
           Row{"--track 7" + out, 1,
               "corvane rip: there is no track 7 on this disc (it has tracks 1 to 3) (error 106)"},
           Row{"--track 1" + out, 1,
               "corvane rip: track 1 is a data track; only audio tracks can be ripped"},
           Row{"--track 2 --drive Q" + out, 1, "corvane rip: there is no drive Q (the drives: "},
           Row{"--track 2 --drive 9" + out, 1, "corvane rip: there is no drive 9 (the drives: "},
           Row{"--track 2 --output " + Quote(dir.File("no/x.wav")), 1,
               "corvane rip: cannot create " + dir.File("no/x.wav.part") +
                   ": No such file or directory"},
           Row{"--track 2 --format wav --output /dev/full", 1, "corvane rip: cannot rip track 2: "},
           Row{"--track 3 --start 6" + out, 2,
               "corvane rip: --start 6 is past the end of track 3, which is 00:06 (6 s) long"},
           Row{"--track 2 --output " + Quote(dir.Path()), 2,
               "corvane rip: " + dir.Path() + " is a folder, not a file to write"},
       }) {
    SCOPED_TRACE(r.options);
    // With -q, progress lines stay out of standard error, so the newline count below sees the
    // message alone.
    testutil::RunResult result = Rip("-q " + r.options);
    EXPECT_EQ(result.status, r.status) << result.error;
    EXPECT_EQ(result.error.rfind(r.message, 0), 0u) << result.error;
    EXPECT_EQ(std::count(result.error.begin(), result.error.end(), '\n'), 1) << result.error;
    EXPECT_TRUE(Files().empty());
  }
  // A file-size limit is met as a full disk is, not by a signal that kills the tool.
  for (const char* format : {"wav", "mp3"}) {
    // The limit is 20 blocks, 10 or 20 KiB depending on the shell, far less than the WAV needs. It
    // holds for this one shell and its children.
    testutil::RunResult limited =
        testutil::Run("ulimit -f 20; " + Quote(testutil::Cli()) + " --image " + Quote(disc->Cue()) +
                      " rip -q --track 2 --format " + format + " --output " +
                      Quote(dir.File(std::string("x.") + format)));
    // The default action of SIGXFSZ would kill the tool and give a status above 128; a 1 means
    // that the write failed with EFBIG and was reported like other rip errors.
    EXPECT_EQ(limited.status, 1) << format << ": " << limited.error;
    EXPECT_NE(limited.error.find("File too large"), std::string::npos) << limited.error;
    EXPECT_TRUE(Files().empty());
  }
}

}  // namespace corvane
