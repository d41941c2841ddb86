#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/TestDisc.h"
#include "fixtures/TestUtil.h"

namespace corvane {

using testutil::Quote;
using testutil::TestDisc;

namespace {

struct CmdRip : ::testing::Test {
  static void SetUpTestSuite() {
    disc = new TestDisc({testutil::SpeechPcm("Track one of the test disc."),
                         TestDisc::Sectors(testutil::MusicPcm(6.0), 451)},
                        false);
  }
  static void TearDownTestSuite() {
    delete disc;
    disc = nullptr;
  }
  static TestDisc* disc;
  testutil::TempDir dir;

  testutil::RunResult Rip(const std::string& options) {
    return testutil::Run(Quote(testutil::Cli()) + " --image " + Quote(disc->Cue()) + " rip " +
                         options);
  }
};

TestDisc* CmdRip::disc = nullptr;

TEST_F(CmdRip, RipsTrackTwoToAWavOfTheTracksBytes) {
  std::string out = dir.File("t2.wav");
  testutil::RunResult r =
      Rip("--drive 0 --track 2 --format wav --output " + Quote(out) + " --artist Someone");
  ASSERT_EQ(r.status, 0) << r.error;
  EXPECT_TRUE(testutil::WavDataChunk(out) == disc->Track(2)) << "the data chunk differs";
  EXPECT_EQ(testutil::Probe(out, "stream=sample_rate"), "44100");
  EXPECT_EQ(testutil::Probe(out, "stream=channels"), "2");
  EXPECT_EQ(testutil::Probe(out, "stream=sample_fmt"), "s16");

  // Not a terminal: one line per whole percent step, rising to 100, then the file.
  std::istringstream lines(r.output);
  std::vector<std::string> seen;
  for (std::string line; std::getline(lines, line);) seen.push_back(line);
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.back(), out);
  EXPECT_EQ(seen[seen.size() - 2], "100%");
  int last = -1;
  for (size_t i = 0; i + 1 < seen.size(); ++i) {
    int percent = std::stoi(seen[i]);
    EXPECT_EQ(seen[i], std::to_string(percent) + "%");
    EXPECT_GT(percent, last) << "line " << i;
    last = percent;
  }
}

TEST_F(CmdRip, OnATerminalEveryBarPastTheStartShowsTheSpeed) {
  struct Row {
    std::string range;
  };
  for (const Row& r : {Row{""}, Row{"--start 2"}, Row{"--start 2 --length 3"}}) {
    SCOPED_TRACE(r.range);
    std::string rip = Quote(testutil::Cli()) + " --image " + Quote(disc->Cue()) +
                      " rip --drive 0 --track 2 --format wav --output " + Quote(dir.File("t.wav")) +
                      " " + r.range;
    testutil::RunResult result = testutil::Run("script -qec " + Quote(rip) + " /dev/null");
    ASSERT_EQ(result.status, 0) << result.output << result.error;
    // The bar is redrawn in place: "[####   ]  42%   12.3x".
    std::istringstream bars(result.output);
    int shown = 0;
    for (std::string bar; std::getline(bars, bar, '\r');) {
      size_t percent = bar.find("%");
      if (bar.rfind("[", 0) != 0 || percent == std::string::npos) continue;
      if (std::stoi(bar.substr(bar.find("]") + 1)) < 10) continue;
      ++shown;
      EXPECT_NE(bar.find("x", percent), std::string::npos) << bar;
    }
    EXPECT_GT(shown, 0) << result.output;
  }
}

TEST_F(CmdRip, FailuresExitNonZeroWithTheirText) {
  struct Row {
    std::string options;
    int status;
    std::string message;
  };
  std::string out = Quote(dir.File("x.out"));
  for (const Row& r : {
           Row{"--drive 0 --track 7 --format wav --output " + out, 1, "No track 7 on this disc"},
           Row{"--drive 0 --track 2 --format wav --output " + Quote(dir.File("no/x.wav")), 1,
               "Could not init encoder (Track 2): No such file or directory: " +
                   dir.File("no/x.wav") + " (error 5)"},
           Row{"--drive 9 --track 2 --format wav --output " + out, 1,
               "Can't select device (error 1)"},
           Row{"--drive 0 --track 2 --format flac --output " + out, 2, "--format takes"},
           Row{"--drive 0 --track 2 --format wav", 2, "--output is required"},
       }) {
    testutil::RunResult result = Rip(r.options);
    EXPECT_EQ(result.status, r.status) << r.options << "\n" << result.error;
    EXPECT_NE(result.error.find(r.message), std::string::npos) << result.error;
    EXPECT_FALSE(std::filesystem::exists(dir.File("x.out"))) << r.options;
  }
}

}  // namespace

}  // namespace corvane
