// corvane read end to end: every track of an image, byte for byte, to standard output and to
// a file; and the failures a user meets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures/AudioDisc.h"
#include "fixtures/PatternDisc.h"
#include "fixtures/TestUtil.h"

namespace corvane {

using ::testing::HasSubstr;
using testutil::Quote;

namespace {

// Only builds the command line, so that a test can append a pipe or wrap it in another shell.
// `words` is added as it stands, so paths inside it need their own Quote.
std::string Read(const std::string& cue, const std::string& words) {
  return Quote(testutil::Cli()) + " --image " + Quote(cue) + " read " + words;
}

// Turns captured output into the element type of the image data. It goes by the string's length,
// so zero bytes in the audio do not end it.
std::vector<uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

}  // namespace

TEST(CmdRead, EveryTrackIsByteIdenticalToTheImage) {
  // Track lengths 450, 375, 325 and 101 sectors, a data track, pregaps, a short WAVE end.
  testutil::PatternDisc pattern;
  struct Span {
    int32_t start, sectors;
  };
  // Each start is the previous start plus its length: 0 + 450, 450 + 375 = 825, 825 + 325 = 1150.
  // The list counts from 0 and tracks from 1, hence the `track - 1` below.
  std::vector<Span> spans = {{0, 450}, {450, 375}, {825, 325}, {1150, 101}};
  for (int track = 2; track <= 4; ++track) {
    auto r = testutil::Run(
        Read(pattern.CuePath(), "--drive 0 --track " + std::to_string(track) + " --output -"));
    ASSERT_EQ(r.status, 0) << r.error;
    Span s = spans[size_t(track - 1)];
    // A plain truth check keeps the failure message to the track number instead of printing audio
    // bytes.
    EXPECT_TRUE(Bytes(r.output) == pattern.Blocks(s.start, s.sectors)) << track;
  }
  // The data track holds no audio: its sectors are not handed out as PCM.
  auto data = testutil::Run(Read(pattern.CuePath(), "--drive 0 --track 1 --output -"));
  EXPECT_EQ(data.status, 1) << data.error;
  EXPECT_TRUE(data.output.empty());
  // Lengths in bytes, chosen for their edges: track 2 is a single sector, and track 3 ends a third
  // of the way into one, as 784 is 2352 / 3.
  testutil::AudioDisc audio({1001 * 2352, 2352, 6 * 2352 + 784, 75 * 2352});
  for (int track = 1; track <= 4; ++track) {
    auto r = testutil::Run(
        Read(audio.CuePath(), "--drive 0 --track " + std::to_string(track) + " --output -"));
    ASSERT_EQ(r.status, 0) << r.error;
    EXPECT_TRUE(Bytes(r.output) == audio.Track(track)) << track;
  }
}

TEST(CmdRead, WritesAFileOrAPipe) {
  // Track 1 is one stereo sample, 4 bytes, longer than 30 sectors, so losing or padding the tail
  // would show in the comparison.
  testutil::AudioDisc audio({30 * 2352 + 4, 2352});
  testutil::TempDir dir;
  auto r = testutil::Run(Read(audio.CuePath(), "--track 1 --output " + Quote(dir.File("t.raw"))));
  ASSERT_EQ(r.status, 0) << r.error;
  // With a file as the target, nothing of the audio may appear on standard output.
  EXPECT_TRUE(r.output.empty());
  EXPECT_TRUE(testutil::ReadFile(dir.File("t.raw")) == audio.Track(1));
  // ffmpeg reads the pipe as CD audio and gives the same samples back.
  r = testutil::Run(Read(audio.CuePath(), "--track 1 --output -") +
                    " | ffmpeg -v error -f s16le -ar 44100 -ac 2 -i - -f s16le -");
  ASSERT_EQ(r.status, 0) << r.error;
  EXPECT_TRUE(Bytes(r.output) == audio.Track(1));
}

TEST(CmdRead, FailuresSayWhatWentWrongAndLeaveNoFile) {
  testutil::AudioDisc audio({10 * 2352, 2352});
  testutil::TempDir dir;
  std::string out = " --output " + Quote(dir.File("t.raw"));
  struct Row {
    std::string words;
    int status;
    std::string message;
  };
  // Status 2 marks a command line that is refused as such, status 1 a failure met while carrying
  // it out. Track 0 is within the accepted 0 to 99 and fails only at the disc, with 1, while 100
  // is turned away with 2.
  for (const Row& r : {
           Row{"--track 3" + out, 1,
               "corvane read: there is no track 3 on this disc (it has tracks 1 to 2) (error 106)"},
           Row{"--drive 9 --track 1" + out, 1, "corvane read: there is no drive 9 (the drives: "},
           Row{"--track 0" + out, 1, "corvane read: this disc has no hidden track before track 1"},
           Row{"--track 100" + out, 2, "--track takes a whole number from 0 to 99"},
           Row{out, 2, "--track T is needed"},
           Row{"--track 1", 2, "--output FILE|- is needed"},
           Row{"--track 1 extra" + out, 2, "unexpected word \"extra\""},
           Row{"--track 1 --output /dev/full", 1,
               "corvane read: cannot read track 1: Could not complete the file (Track 1, code 9): "
               "No space left on device: /dev/full (error 11)"},
       }) {
    auto run = testutil::Run(Read(audio.CuePath(), r.words));
    EXPECT_EQ(run.status, r.status) << r.words;
    EXPECT_THAT(run.error, HasSubstr(r.message)) << r.words;
    // Neither the target nor its ".part" companion may be left behind by a failure.
    EXPECT_FALSE(std::filesystem::exists(dir.File("t.raw"))) << r.words;
    EXPECT_FALSE(std::filesystem::exists(dir.File("t.raw.part"))) << r.words;
  }
}

TEST(CmdRead, AnExistingFileIsKeptUnlessForcedAndAClosedPipeEndsTheRead) {
  testutil::AudioDisc audio({300 * 2352, 2352});
  testutil::TempDir dir;
  const std::string out = dir.File("t.raw");
  // Three bytes that cannot be mistaken for the track, so it is plain afterwards whether the file
  // was kept or replaced.
  testutil::WriteFile(out, {1, 2, 3});
  auto refused = testutil::Run(Read(audio.CuePath(), "--track 1 --output " + Quote(out)));
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.error, "corvane read: " + out + " exists; add --force to replace it\n");
  EXPECT_TRUE(testutil::ReadFile(out) == std::vector<uint8_t>({1, 2, 3}));
  auto forced = testutil::Run(Read(audio.CuePath(), "--track 1 -y --output " + Quote(out)));
  ASSERT_EQ(forced.status, 0) << forced.error;
  EXPECT_TRUE(testutil::ReadFile(out) == audio.Track(1));
  EXPECT_EQ(std::filesystem::directory_iterator(dir.Path())->path(), out);
  // PIPESTATUS belongs to bash, hence the explicit shell; it gives the status of the reader rather
  // than of head. The track has 300 * 2352 = 705,600 bytes, far more than a pipe normally buffers,
  // so the reader is still writing when head leaves after 100. If it hung instead, timeout would
  // end it and report 124.
  auto head = testutil::Run("bash -c " +
                            Quote("timeout 20 " + Read(audio.CuePath(), "--track 1 --output -") +
                                  " | head -c 100 > /dev/null; echo ${PIPESTATUS[0]}"));
  // 128 + 13, the shell's status for a process ended by SIGPIPE. The next check asks that this
  // happen without a message.
  EXPECT_EQ(head.output, "141\n");
  EXPECT_EQ(head.error, "");
}

}  // namespace corvane
