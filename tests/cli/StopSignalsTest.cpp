// A rip stopped by SIGINT, SIGTERM or SIGHUP, once or twice in a row: it ends with 128 + the
// signal, leaves nothing under the final name, and removes its part file, or keeps it whole
// with --keep-partial. A third signal ends it at once.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/TestDisc.h"
#include "fixtures/ToolRun.h"

namespace corvane {

using testutil::TestDisc;

namespace {

struct StopSignals : ::testing::Test {
  // Long enough that no encoder gets to its end before the signal is there.
  static void SetUpTestSuite() { disc = new TestDisc({TestDisc::Pattern(75 * 240, 11)}, false); }
  static void TearDownTestSuite() {
    delete disc;
    disc = nullptr;
  }
  static TestDisc* disc;
  testutil::TempDir dir;
};

TestDisc* StopSignals::disc = nullptr;

// A progress line of at least 2 %: the rip is under way.
bool UnderWay(const std::string& line) {
  return line.size() >= 2 && line.back() == '%' && std::stoi(line) >= 2;
}

}  // namespace

TEST_F(StopSignals, ARipStopsCleanlyAndTheFileGoesOrIsKeptWhole) {
  struct Row {
    int signal;
    int times;
    std::string file;
    std::vector<std::string> options;
    bool keep;
  };
  for (const Row& r : {
           Row{SIGINT, 1, "t.mp3", {}, false},
           Row{SIGTERM, 1, "t.ogg", {}, false},
           Row{SIGHUP, 1, "t.wma", {}, false},
           // timeout(1) signals the command and its group: the second one comes while the
           // first is being served. At the top level a frame is a long time of audio.
           Row{SIGINT, 2, "t.ape", {"--ape-level", "4"}, true},
           Row{SIGTERM, 2, "t.mp3", {}, true},
       }) {
    SCOPED_TRACE(std::string(strsignal(r.signal)) + " x" + std::to_string(r.times) + " " + r.file);
    const std::string out = dir.File(r.file), part = out + ".part";
    std::vector<std::string> args = {"--image", disc->Cue(), "rip", "--track",
                                     "1",       "--output",  out};
    args.insert(args.end(), r.options.begin(), r.options.end());
    if (r.keep) args.push_back("--keep-partial");
    testutil::RunningTool rip(args);
    ASSERT_TRUE(rip.WaitForLine(UnderWay)) << rip.error;
    for (int i = 0; i < r.times; ++i) rip.Signal(r.signal);
    EXPECT_EQ(rip.Wait(), 128 + r.signal) << rip.error;
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(std::filesystem::exists(part), r.keep);
    EXPECT_NE(rip.error.find(r.keep ? "corvane rip: stopped; what was written is kept as " + part
                                    : "corvane rip: stopped; removed " + part),
              std::string::npos)
        << rip.error;
    if (!r.keep) continue;
    // What was kept is a whole file of the start of the track.
    std::string errors;
    std::vector<uint8_t> pcm = testutil::DecodeWithFfmpeg(part, "s16le", &errors);
    EXPECT_EQ(errors, "");
    ASSERT_GT(pcm.size(), 0u);
    ASSERT_LT(pcm.size(), disc->Track(1).size());
    if (r.file == "t.ape") {
      EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), disc->Track(1).begin()))
          << "not the track's first samples";
    }
    std::filesystem::remove(part);
  }
}

TEST_F(StopSignals, AThirdSignalEndsTheRipAtOnceAndTakesThePartFileWithIt) {
  // Three different signals: the kernel merges none of them into another.
  const std::string out = dir.File("t.mp3");
  testutil::RunningTool rip(
      {"--image", disc->Cue(), "rip", "--track", "1", "--output", out, "--keep-partial"});
  ASSERT_TRUE(rip.WaitForLine(UnderWay)) << rip.error;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) rip.Signal(signal);
  int status = rip.Wait();
  EXPECT_TRUE(status == 128 + SIGINT || status == 128 + SIGTERM || status == 128 + SIGHUP)
      << status;
  EXPECT_NE(rip.error.find("corvane: stopped at once\n"), std::string::npos) << rip.error;
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

TEST_F(StopSignals, AnImageBeingWrittenGoesWithoutATrace) {
  const std::string wav = dir.File("long.wav"), cue = dir.File("disc.cue");
  testutil::WriteWav(wav, disc->Track(1));
  testutil::RunningTool create({"image", "create", "--output", cue, wav});
  // The BIN file is written first, as a part file renamed at the end.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!std::filesystem::exists(dir.File("disc.bin.part")))
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no part file appeared";
  create.Signal(SIGINT);
  EXPECT_EQ(create.Wait(), 128 + SIGINT) << create.error;
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
    left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"long.wav"});
}

}  // namespace corvane
