// The tool end to end: images built with "image create" and written by hand, shown with
// "drives" and "toc", as text and as JSON (checked with Python's json module).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fixtures/PatternDisc.h"
#include "fixtures/TestUtil.h"

namespace corvane {

using ::testing::HasSubstr;
using testutil::Quote;

namespace {

// The words reach the shell as they stand, so callers quote each path themselves.
std::string Cli(const std::string& words) {
  return Quote(testutil::Cli()) + " " + words;
}

// Audio sectors hold 2352 bytes and a partly filled last one counts in full: 2.5 s is 441000
// bytes, or 187.5 sectors, and gives 188.
size_t Sectors(size_t bytes) {
  return (bytes + 2351) / 2352;
}

// Runs a Python expression over the JSON a command printed; its printed value comes back.
std::string FromJson(const std::string& json, const std::string& expression) {
  testutil::TempDir dir;
  // The stream is a temporary, destroyed at the end of this statement, so the file is flushed and
  // closed before Python opens it.
  std::ofstream(dir.File("in.json")) << json;
  // The expression becomes part of the Python source, inside print(), whereas the path travels as
  // an argument and needs no Python quoting. The result keeps print's newline, which is why
  // callers compare with "True\n".
  auto r = testutil::Run(
      Quote(testutil::Python()) + " -c " +
      Quote("import json,sys\nd=json.load(open(sys.argv[1]))\nprint(" + expression + ")") + " " +
      Quote(dir.File("in.json")));
  // An ASSERT would not compile in a function that returns a value, so a failing script is
  // recorded and its output still returned.
  EXPECT_EQ(r.status, 0) << r.error;
  return r.output;
}

// Everything is counted in sectors. The start is where INDEX 01 lies, and the length runs to the
// start of the next track, so it takes in that track's pregap.
struct TrackRow {
  int number;
  const char* type;
  size_t start, length;
  size_t pregap = 0;
};

// Rebuilds the table independently of the tool, blanks included, so a change to the column layout
// of toc has to be made here too. The ISRC column stays empty.
std::string TocText(const std::vector<TrackRow>& tracks, size_t leadout) {
  std::string out = " track  type     start  sectors  length    pregap  ISRC\n";
  for (const TrackRow& t : tracks) {
    char line[128];
    // A second is 75 sectors and the remainder is dropped in the length column: 113 sectors show
    // as 00:01.
    size_t s = t.length / 75;
    // The pregap keeps its odd sectors as a third field, minutes being 75 * 60 = 4500 sectors: 150
    // prints as 00:02:00.
    std::snprintf(line, sizeof line, "%6d  %-5s %8zu %8zu   %02zu:%02zu  %02zu:%02zu:%02zu\n",
                  t.number, t.type, t.start, t.length, s / 60, s % 60, t.pregap / 4500,
                  t.pregap / 75 % 60, t.pregap % 75);
    out += line;
  }
  // Pads the number to 12 places so that it ends under the start column: 1313 gets 8 blanks before
  // it.
  return out + " lead-out " + std::string(12 - std::to_string(leadout).size(), ' ') +
         std::to_string(leadout) + "\n";
}

// The JSON of a disc without CD-Text, ISRCs, catalogue number or hidden track.
std::string TocJson(const std::vector<TrackRow>& tracks, size_t leadout) {
  // The same six empty fields serve each track and the disc; the disc's own object adds disc_id
  // and genre after them.
  const std::string texts =
      "\"title\": \"\", \"performer\": \"\", \"songwriter\": \"\", \"composer\": \"\", "
      "\"arranger\": \"\", \"message\": \"\"";
  std::string out = "{\"tracks\": [";
  // The comma is left out for the first track by comparing addresses, which works only while t is
  // a reference into the vector and not a copy.
  for (const TrackRow& t : tracks)
    out += std::string(&t == &tracks[0] ? "" : ", ") + "{\"number\": " + std::to_string(t.number) +
           ", \"type\": \"" + t.type + "\", \"start_lba\": " + std::to_string(t.start) +
           ", \"length_sectors\": " + std::to_string(t.length) +
           ", \"pregap_sectors\": " + std::to_string(t.pregap) + ", \"isrc\": \"\", \"cdtext\": {" +
           texts + "}}";
  return out + "], \"leadout_lba\": " + std::to_string(leadout) +
         ", \"catalog\": \"\", \"hidden_track_sectors\": 0, \"cdtext\": {" + texts +
         ", \"disc_id\": \"\", \"genre\": \"\"}}\n";
}

TEST(ImageCommands, CreateThenListAndShowTheTable) {
  testutil::TempDir dir;
  // Speech made by espeak-ng and turned into CD form by sox; music rendered by ffmpeg.
  ASSERT_EQ(testutil::Run("espeak-ng -w " + Quote(dir.File("s.wav")) +
                          " 'Track two is speech.' && sox -q " + Quote(dir.File("s.wav")) +
                          " -r 44100 -c 2 -b 16 " + Quote(dir.File("speech.wav")))
                .status,
            0);
  testutil::WriteWav(dir.File("music.wav"), testutil::MusicPcm(3.0));
  testutil::WriteFile(dir.File("data.iso"), testutil::PatternBytes(10000, 3));
  // Lengths are measured from the decoded audio rather than written down, so the expected table
  // follows whatever the installed tools produce.
  size_t speech = Sectors(testutil::DecodeWithFfmpeg(dir.File("speech.wav")).size());
  size_t music = Sectors(testutil::DecodeWithFfmpeg(dir.File("music.wav")).size());

  // The data file becomes track 1 and the WAVE files follow in the order given, which the table
  // below relies on.
  auto made =
      testutil::Run(Cli("image create --output " + Quote(dir.File("disc.cue")) + " --data " +
                        Quote(dir.File("data.iso")) + " " + Quote(dir.File("speech.wav")) + " " +
                        Quote(dir.File("music.wav"))));
  ASSERT_EQ(made.status, 0) << made.error;
  // The note about what was made goes to standard error, leaving standard output empty.
  EXPECT_EQ(made.output, "");
  EXPECT_EQ(made.error, "corvane image: " + dir.File("disc.cue") + ": 3 tracks\n");
  std::string image = "--image " + Quote(dir.File("disc.cue"));

  // Made once: a second time it is kept, unless forced.
  const std::vector<uint8_t> bin = testutil::ReadFile(dir.File("disc.bin"));
  // The second run names different contents, the music alone, so an overwritten BIN could not
  // compare equal to the first.
  auto again = testutil::Run(Cli("image create --output " + Quote(dir.File("disc.cue")) + " " +
                                 Quote(dir.File("music.wav"))));
  EXPECT_EQ(again.status, 2);
  EXPECT_EQ(again.error,
            "corvane image: " + dir.File("disc.cue") + " exists; add --force to replace it\n");
  // Compared inside EXPECT_TRUE so that a failure does not print the bytes of both images.
  EXPECT_TRUE(testutil::ReadFile(dir.File("disc.bin")) == bin);

  auto drives = testutil::Run(Cli(image + " drives"));
  ASSERT_EQ(drives.status, 0) << drives.error;
  // One line for the image among the machine's own drives: "X: " and the INQUIRY names,
  // without the blanks that pad them.
  const std::string name = ": CORVANE VIRTUAL CD-ROM 1.0\n";
  size_t at = drives.output.find(name);
  ASSERT_NE(at, std::string::npos) << drives.output;
  // The match begins at the colon, so the letter sits at at - 1 and a line break must come before
  // it at at - 2, unless this is the first line. A match at 0 would have no letter and fails here,
  // before the index below could wrap round.
  ASSERT_TRUE(at == 1 || (at > 1 && drives.output[at - 2] == '\n')) << drives.output;
  std::string letter = drives.output.substr(at - 1, 1);
  EXPECT_GE(letter[0], 'D');
  // Searching on from just past the first match shows that the image is listed once.
  EXPECT_EQ(drives.output.find(name, at + 1), std::string::npos);
  auto json = testutil::Run(Cli(image + " drives --json"));
  ASSERT_EQ(json.status, 0) << json.error;
  // The machine may have drives of its own, so the list is filtered by the letter found above, and
  // the indexes need only count up from 0 without a gap.
  EXPECT_EQ(FromJson(json.output, "[(e['letter'], e['name']) for e in d if e['letter'] == '" +
                                      letter + "'] == [('" + letter +
                                      "', 'CORVANE VIRTUAL CD-ROM 1.0')] and "
                                      "[e['index'] for e in d] == list(range(len(d)))"),
            "True\n");

  // The 10000 bytes of data fill 4.88 sectors of 2048 bytes, so 5. Each later track starts where
  // the one before it ends.
  std::vector<TrackRow> tracks = {
      {1, "data", 0, 5}, {2, "audio", 5, speech}, {3, "audio", 5 + speech, music}};
  size_t leadout = 5 + speech + music;
  auto toc = testutil::Run(Cli(image + " toc"));
  ASSERT_EQ(toc.status, 0) << toc.error;
  EXPECT_EQ(toc.output, TocText(tracks, leadout));
  // The drive by its letter, as drives shows it, with or without the colon.
  for (const std::string& drive : {letter, letter + ":"})
    EXPECT_EQ(testutil::Run(Cli(image + " toc --drive " + drive)).output, TocText(tracks, leadout))
        << drive;
  auto tocJson = testutil::Run(Cli(image + " toc --json"));
  ASSERT_EQ(tocJson.status, 0) << tocJson.error;
  EXPECT_EQ(tocJson.output, TocJson(tracks, leadout));
  // The last track has to reach the lead-out exactly, checked on the tool's own numbers and not on
  // the expected ones.
  EXPECT_EQ(FromJson(tocJson.output,
                     "[t['start_lba'] + t['length_sectors'] for t in d['tracks']]"
                     "[-1] == d['leadout_lba']"),
            "True\n");
}

TEST(ImageCommands, WithoutADriveDrivesTocAndRipSayNoDriveAndFail) {
  // A real drive would be found and turn the expected failures into something else.
  if (std::filesystem::exists("/dev/sr0")) GTEST_SKIP() << "this machine has a drive";
  testutil::TempDir dir;
  for (const std::string& words : {std::string("drives"), std::string("toc"),
                                   "rip --track 1 --output " + Quote(dir.File("t.wav"))}) {
    auto r = testutil::Run(Cli(words));
    EXPECT_EQ(r.status, 1) << words;
    EXPECT_NE(r.error.find(": no CD drive found (error 1)\n"), std::string::npos) << r.error;
  }
  auto json = testutil::Run(Cli("drives --json"));
  EXPECT_EQ(json.status, 1);
  // Even on failure the JSON output is a complete document, an empty list, so a reader can still
  // parse it.
  EXPECT_EQ(json.output, "[]\n");
}

TEST(ImageCommands, HandWrittenSheetsWithPregapsAndWaveFiles) {
  testutil::TempDir dir;
  // 750 sectors of raw PCM; sox writes the WAVE files: 3 s is 225 sectors, 2.5 s 187.5.
  testutil::WriteFile(dir.File("a.bin"), testutil::PatternBytes(750 * 2352, 4));
  // The 2.5 s file ends in half a sector, which counts as a whole one: 188 sectors.
  for (auto [name, seconds] : {std::pair{"b.wav", "3"}, {"c.wav", "2.5"}})
    ASSERT_EQ(testutil::Run("sox -q -n -r 44100 -c 2 -b 16 " + Quote(dir.File(name)) + " synth " +
                            seconds + " sine 440")
                  .status,
              0);
  // Track 2 has INDEX 00 at 225 and INDEX 01 at 375, a pregap of 150. a.bin ends at 750 and PREGAP
  // adds 150 sectors found in no file, so track 3 starts at 900. Its 225 sectors end at 1125,
  // where c.wav begins; 75 sectors on, track 4 starts at 1200. The lead-out is 1125 + 188 = 1313.
  std::ofstream(dir.File("disc.cue")) << "FILE \"a.bin\" BINARY\n"
                                         "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                         "  TRACK 02 AUDIO\n    INDEX 00 00:03:00\n"
                                         "    INDEX 01 00:05:00\n"
                                         "FILE \"b.wav\" WAVE\n"
                                         "  TRACK 03 AUDIO\n    PREGAP 00:02:00\n"
                                         "    INDEX 01 00:00:00\n"
                                         "FILE \"c.wav\" WAVE\n"
                                         "  TRACK 04 AUDIO\n    INDEX 00 00:00:00\n"
                                         "    INDEX 01 00:01:00\n";
  // A pregap, in the file or not, counts into the track before it.
  std::vector<TrackRow> tracks = {{1, "audio", 0, 375},
                                  {2, "audio", 375, 525, 150},
                                  {3, "audio", 900, 300, 150},
                                  {4, "audio", 1200, 113, 75}};
  // A disc that starts at track 2 shows no track 1.
  std::ofstream(dir.File("later.cue")) << "FILE \"a.bin\" BINARY\n"
                                          "  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n"
                                          "  TRACK 03 AUDIO\n    INDEX 01 00:04:00\n";
  auto later = testutil::Run(Cli("--image " + Quote(dir.File("later.cue")) + " toc --json"));
  ASSERT_EQ(later.status, 0) << later.error;
  // INDEX 01 at 4 s is sector 300, and the last track takes the rest of the 750 sectors in a.bin.
  EXPECT_EQ(later.output, TocJson({{2, "audio", 0, 300}, {3, "audio", 300, 450}}, 750));

  testutil::PatternDisc other;  // a second image; the sheet named first is the one shown
  std::string images =
      "--image " + Quote(dir.File("disc.cue")) + " --image " + Quote(other.CuePath());
  auto toc = testutil::Run(Cli(images + " toc --json"));
  ASSERT_EQ(toc.status, 0) << toc.error;
  EXPECT_EQ(toc.output, TocJson(tracks, 1313));
  EXPECT_EQ(testutil::Run(Cli(images + " toc")).output, TocText(tracks, 1313));

  // Both images are drives, one after the other; --drive picks the pattern disc.
  auto drives = testutil::Run(Cli(images + " drives --json"));
  // Counting from the end finds the image attached last, however many drives the machine has.
  std::string index = FromJson(drives.output, "len(d) - 1");
  // Removes the newline of Python's print, which would otherwise end up in the middle of the next
  // command line.
  index.pop_back();
  auto second = testutil::Run(Cli(images + " toc --json --drive " + index));
  ASSERT_EQ(second.status, 0) << second.error;
  // Track 1 is data, and its 450 sectors include the 150 of track 2's pregap, by the same rule as
  // for the audio tracks above.
  EXPECT_EQ(second.output, TocJson({{1, "data", 0, 450},
                                    {2, "audio", 450, 375, 150},
                                    {3, "audio", 825, 325, 75},
                                    {4, "audio", 1150, 101}},
                                   1251));
}

TEST(ImageCommands, FailuresGoToStandardErrorWithANonzeroExit) {
  testutil::TempDir dir;
  ASSERT_EQ(testutil::Run("sox -q -n -r 22050 -c 1 -b 16 " + Quote(dir.File("phone.wav")) +
                          " synth 1 sine 300")
                .status,
            0);
  std::ofstream(dir.File("bad.cue")) << "FILE \"phone.wav\" WAVE\n  TRACK 01 AUDIO\n";
  testutil::PatternDisc pattern;
  struct Row {
    std::string words;
    std::string error;
  };
  // Drive 25 is a well-formed index, so that row gets past the option check and fails only when
  // the drive is looked up. In the last row the input is unsuitable as well, yet the complaint is
  // about the sheet's name.
  const Row rows[] = {
      {"image create --output " + Quote(dir.File("disc.cue")) + " " + Quote(dir.File("phone.wav")),
       dir.File("phone.wav") + ": is 22050 Hz, 1 channel, 16-bit PCM; a CD track needs 44.1 kHz"},
      {"--image " + Quote(dir.File("bad.cue")) + " toc",
       dir.File("bad.cue") + ":1: \"phone.wav\" is not 44.1 kHz 16-bit stereo PCM"},
      {"--image " + Quote(dir.File("none.cue")) + " drives",
       dir.File("none.cue") + ": no such CUE sheet"},
      {"--image " + Quote(pattern.CuePath()) + " toc --drive 25",
       "corvane toc: there is no drive 25 (the drives: "},
      {"image create " + Quote(dir.File("phone.wav")), "--output DISC.cue is needed"},
      {"image create --output " + Quote(dir.File("disc")) + " " + Quote(dir.File("phone.wav")),
       "--output names the sheet, which ends in .cue"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.words);
    auto r = testutil::Run(Cli(row.words));
    // The rows mix different kinds of failure, so the status only has to be nonzero and the
    // message tells them apart.
    EXPECT_NE(r.status, 0);
    EXPECT_THAT(r.error, HasSubstr(row.error));
    EXPECT_EQ(r.output, "");
  }
  // The first row named this sheet as its output; a refused input must leave neither a sheet nor a
  // BIN behind.
  EXPECT_FALSE(std::filesystem::exists(dir.File("disc.cue")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("disc.bin")));
}

// --force replaces an old file, never one the command reads: an attached image's sheet or
// BIN (or a hard link to it), or a file a new image is made from.
TEST(ImageCommands, ForceReplacesNoFileOfTheDiscAndNoInputOfTheImage) {
  testutil::TempDir dir;
  testutil::WriteWav(dir.File("music.wav"), testutil::MusicPcm(2.0));
  ASSERT_EQ(testutil::Run(Cli("image create -q --output " + Quote(dir.File("disc.cue")) + " " +
                              Quote(dir.File("music.wav"))))
                .status,
            0);
  // A hard link is the same file under another name, which comparing paths would miss.
  ASSERT_EQ(::link(dir.File("disc.bin").c_str(), dir.File("link.bin").c_str()), 0);
  // Both files are kept in memory and compared after all the attempts, so damage done by any one
  // of them shows.
  const std::vector<uint8_t> bin = testutil::ReadFile(dir.File("disc.bin"));
  const std::vector<uint8_t> cue = testutil::ReadFile(dir.File("disc.cue"));
  const std::string image = "--image " + Quote(dir.File("disc.cue")) + " ";
  for (const char* target : {"disc.bin", "disc.cue", "link.bin"}) {
    for (const std::string command :
         {"read --track 1 -y --output ", "rip --track 1 -y --format wav --output "}) {
      SCOPED_TRACE(command + target);
      auto r = testutil::Run(Cli(image + command + Quote(dir.File(target))));
      // Refused with status 2, as a usage error is, although -y is given: forcing does not lift
      // this check.
      EXPECT_EQ(r.status, 2);
      EXPECT_THAT(r.error, HasSubstr(dir.File(target) + " is a file of the disc in drive "));
    }
  }
  // The name template has no fields, so track 1 would be written to disc.bin in the same folder,
  // over the image being read. The target is refused as the failure of that track, which gives
  // status 1 where the single commands above give 2.
  auto disc = testutil::Run(Cli(image +
                                "rip-disc --no-lookup -y --format wav --name disc.bin "
                                "--output-dir " +
                                Quote(dir.Path())));
  EXPECT_EQ(disc.status, 1);
  EXPECT_THAT(disc.error, HasSubstr("track 1 failed: " + dir.File("disc.bin") +
                                    " is a file of the disc in drive "));
  EXPECT_TRUE(testutil::ReadFile(dir.File("disc.bin")) == bin);
  EXPECT_TRUE(testutil::ReadFile(dir.File("disc.cue")) == cue);

  // A sheet called new.cue puts its data in new.bin, so naming the input new.bin makes input and
  // output the same file. Its contents are still a WAVE file.
  std::filesystem::copy_file(dir.File("music.wav"), dir.File("new.bin"));
  const std::vector<uint8_t> wav = testutil::ReadFile(dir.File("new.bin"));
  auto input = testutil::Run(Cli("image create -y --output " + Quote(dir.File("new.cue")) + " " +
                                 Quote(dir.File("new.bin"))));
  EXPECT_EQ(input.status, 2);
  EXPECT_THAT(input.error, HasSubstr(" is one of the files the image is made from"));
  // The refusal has to come before the output is opened, since opening it for writing would
  // already empty the input.
  EXPECT_TRUE(testutil::ReadFile(dir.File("new.bin")) == wav);
}

}  // namespace

}  // namespace corvane
