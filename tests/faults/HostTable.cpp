// Host faults: what the controls do when the host's own event handlers misbehave: throw,
// cancel, tear the control down or destroy it, or start the next rip or lookup, from inside
// an event. Each row checks the events that follow, the file on disk, that nothing crashes
// or hangs, and that the control (when it is still there) serves the next rip or lookup.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "corvane/cFreeDB.h"
#include "fixtures/AudioDisc.h"
#include "fixtures/OwnContext.h"
#include "fixtures/TestDisc.h"
#include "platform/loop/ThreadTimer.h"
#include "tests/faults/RipRig.h"
#include "fixtures/CddbServer.h"
#include "tests/lookup/LookupDisc.h"

namespace corvane {

namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

constexpr size_t kWavBlock = 8000;
constexpr size_t kTrackBytes = 150 * 2352;  // 2 s

// What a handler does, from inside which event.
enum class When { Progress, Done, Aborted, Error };

struct RipScene {
  testutil::AudioDisc disc{{kTrackBytes}};
  testutil::TempDir dir;
  std::string output = dir.File("first.wav");
  std::string second = dir.File("second.wav");
};

// What the file of the first rip holds afterwards.
enum class Kept { Whole, Blocks };

struct RipRow {
  const char* name;
  When when;
  int progress;  // for When::Progress: the count of the event it acts in
  std::function<void(testutil::RipRig&, RipScene&)> act;
  Strings ends;             // every ending event, in order (Progress left out)
  Kept kept;                // the first rip's file
  size_t blocks = 0;        // Kept::Blocks: how many WAV blocks it holds
  int32_t track = 1;        // the first rip's track (9: none, a failure before the first block)
  bool secondFile = false;  // a second rip, started from a handler, made second.wav whole
};

void Throw4242() {
  throw corvane::Error(4242, "the host's handler failed");
}

// Starts the next rip, of the disc's track, to the scene's second file.
void RipAgain(testutil::RipRig& rig, RipScene& scene) {
  rig.Control()->TrackNumber(1);
  rig.Control()->DestinationFileName(scene.second);
  rig.Control()->Rip();
}

const RipRow kRipRows[] = {
    // A handler that throws ends the rip like any failure: its file closed, the control
    // ready; a corvane::Error keeps the host's own number.
    {"ProgressHandlerThrowsAnError",
     When::Progress,
     3,
     [](testutil::RipRig&, RipScene&) { Throw4242(); },
     {"Error 4242 the host's handler failed"},
     Kept::Blocks,
     3},
    {"ProgressHandlerThrowsAStandardException",
     When::Progress,
     3,
     [](testutil::RipRig&, RipScene&) { throw std::runtime_error("the handler broke"); },
     {"Error 100 the handler broke"},
     Kept::Blocks,
     3},
    {"ProgressHandlerThrowsSomethingElse",
     When::Progress,
     3,
     [](testutil::RipRig&, RipScene&) { throw 42; },
     {"Error 100 An unexpected failure that is no exception and has no text"},
     Kept::Blocks,
     3},
    // The rip had ended before its last event: nothing more is raised.
    {"DoneHandlerThrows",
     When::Done,
     0,
     [](testutil::RipRig&, RipScene&) { Throw4242(); },
     {"Done"},
     Kept::Whole},
    {"AbortedHandlerThrows",
     When::Aborted,
     0,
     [](testutil::RipRig&, RipScene&) { throw 42; },
     {"Aborted"},
     Kept::Blocks,
     2},
    {"ErrorHandlerThrows",
     When::Error,
     0,
     [](testutil::RipRig&, RipScene&) { throw std::runtime_error("no"); },
     {"Error 3 Could not open: 9"},
     Kept::Blocks,
     0,
     9},
    // Cancel: one more block, then Aborted.
    {"ProgressHandlerCancels",
     When::Progress,
     4,
     [](testutil::RipRig& rig, RipScene&) { rig.Control()->Cancel(); },
     {"Aborted"},
     Kept::Blocks,
     5},
    {"DoneHandlerCancels",
     When::Done,
     0,
     [](testutil::RipRig& rig, RipScene&) { rig.Control()->Cancel(); },
     {"Done"},
     Kept::Whole},
    // Init and DeInit end the rip at its next block, its file closed with what it holds.
    {"ProgressHandlerCallsDeInit",
     When::Progress,
     5,
     [](testutil::RipRig& rig, RipScene&) { EXPECT_EQ(rig.Control()->DeInit(), 0); },
     {"Error 10 Rip ended by Init or DeInit (Track 1)"},
     Kept::Blocks,
     5},
    {"ProgressHandlerCallsInit",
     When::Progress,
     5,
     [](testutil::RipRig& rig, RipScene&) { EXPECT_EQ(rig.Control()->Init(), 0); },
     {"Error 10 Rip ended by Init or DeInit (Track 1)"},
     Kept::Blocks,
     5},
    {"DoneHandlerCallsDeInit",
     When::Done,
     0,
     [](testutil::RipRig& rig, RipScene&) { EXPECT_EQ(rig.Control()->DeInit(), 0); },
     {"Done"},
     Kept::Whole},
    // Destroyed from its own event: no event after it, the file closed.
    {"ProgressHandlerDestroysTheControl",
     When::Progress,
     4,
     [](testutil::RipRig& rig, RipScene&) { rig.Destroy(); },
     {},
     Kept::Blocks,
     4},
    {"DoneHandlerDestroysTheControl",
     When::Done,
     0,
     [](testutil::RipRig& rig, RipScene&) { rig.Destroy(); },
     {"Done"},
     Kept::Whole},
    {"AbortedHandlerDestroysTheControl",
     When::Aborted,
     0,
     [](testutil::RipRig& rig, RipScene&) { rig.Destroy(); },
     {"Aborted"},
     Kept::Blocks,
     2},
    {"ErrorHandlerDestroysTheControl",
     When::Error,
     0,
     [](testutil::RipRig& rig, RipScene&) { rig.Destroy(); },
     {"Error 3 Could not open: 9"},
     Kept::Blocks,
     0,
     9},
    // The next rip from the last one's end, the way a host rips a whole disc.
    {"RipFromDone", When::Done, 0, RipAgain, {"Done", "Done"}, Kept::Whole, 0, 1, true},
    {"RipFromAborted", When::Aborted, 0, RipAgain, {"Aborted", "Done"}, Kept::Blocks, 2, 1, true},
    {"RipFromError",
     When::Error,
     0,
     RipAgain,
     {"Error 3 Could not open: 9", "Done"},
     Kept::Blocks,
     0,
     9,
     true},
    // Starting over from inside the rip: the old one ends, the new one runs.
    {"ProgressHandlerStartsOverAndRipsAgain",
     When::Progress,
     3,
     [](testutil::RipRig& rig, RipScene& scene) {
       EXPECT_EQ(rig.Control()->Init(), 0);
       rig.Select(scene.disc.Letter());
       RipAgain(rig, scene);
     },
     {"Error 10 Rip ended by Init or DeInit (Track 1)", "Done"},
     Kept::Blocks,
     3,
     1,
     true},
    // A second rip while one runs is refused; the first goes on to its end.
    {"RipFromProgress",
     When::Progress,
     3,
     RipAgain,
     {"Error 8 A rip is already running", "Done"},
     Kept::Whole},
};

void PrintTo(const RipRow& row, std::ostream* out) {
  *out << row.name;
}

class HostRip : public testing::TestWithParam<RipRow> {};

TEST_P(HostRip, Row) {
  const RipRow& row = GetParam();
  RipScene scene;
  testutil::RipRig rig(scene.disc.Letter());
  bool acted = false;
  auto act = [&](When when, int count = 0) {
    if (acted || row.when != when || (when == When::Progress && count != row.progress)) return;
    acted = true;
    row.act(rig, scene);
  };
  rig.onProgress = [&](int count) { act(When::Progress, count); };
  rig.onDone = [&] { act(When::Done); };
  rig.onAborted = [&] { act(When::Aborted); };
  rig.onError = [&](int32_t, const std::string&) { act(When::Error); };
  // The aborted rows cancel at the first block, so that there is an Aborted to act in.
  if (row.when == When::Aborted)
    rig.onProgress = [&](int count) {
      if (count == 1) rig.Control()->Cancel();
    };
  {
    testutil::Watchdog watchdog(row.name, 20s);
    rig.Rip(row.track, corvane::CONVERT_TO_WAV, scene.output, 10s);
    // A rip started from a handler is served to its end too.
    while (rig.Control() && rig.Ends().size() < row.ends.size()) rig.ServeNext(10s);
  }
  EXPECT_TRUE(acted) << "the handler never ran";
  EXPECT_EQ(rig.Ends(), row.ends);
  EXPECT_EQ(std::count(rig.events.begin(), rig.events.end(), "Hung"), 0);

  // The first rip's file, closed with a header that tells what it holds.
  const std::vector<uint8_t>& track = scene.disc.Track(1);
  std::vector<uint8_t> data = testutil::WavDataChunk(scene.output);
  if (row.kept == Kept::Whole) {
    EXPECT_TRUE(data == track) << data.size() << " bytes";
  } else if (row.track == 9) {
    EXPECT_FALSE(std::filesystem::exists(scene.output));
  } else {
    EXPECT_EQ(data.size(), row.blocks * kWavBlock);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), track.begin()));
  }
  if (row.secondFile) {
    EXPECT_TRUE(testutil::WavDataChunk(scene.second) == track);
  }

  // The control, where it is still there, rips again, after an Init where it needs one.
  if (!rig.Control()) return;
  if (rig.Control()->TrackCount() == 0) {
    ASSERT_EQ(rig.Control()->Init(), 0);
    rig.Select(scene.disc.Letter());
  }
  rig.onProgress = nullptr;
  rig.onDone = rig.onAborted = nullptr;
  rig.onError = nullptr;
  EXPECT_EQ(rig.Rip(1, corvane::CONVERT_TO_WAV, scene.dir.File("after.wav")), "Done");
  EXPECT_TRUE(testutil::WavDataChunk(scene.dir.File("after.wav")) == track);
}

INSTANTIATE_TEST_SUITE_P(Faults, HostRip, testing::ValuesIn(kRipRows),
                         [](const testing::TestParamInfo<RipRow>& info) {
                           return info.param.name;
                         });

// The lookup control's events: every one as text, the outcome marked.
struct LookupRecorder : cFreeDBEvents {
  Strings events;
  bool ended = false;
  std::function<void(const std::string&)> on;  // after each event, with its text
  void Note(const std::string& event) {
    events.push_back(event);
    if (on) on(event);
  }
  void Done() override {
    ended = true;
    Note("Done");
  }
  void Error(int32_t number, const std::string& text) override {
    ended = ended || number == LOOKUP_QUERY_FAILED;
    Note(std::string("Error ").append(std::to_string(number)).append(" ").append(text));
  }
  void State(const std::string& state) override { Note("State " + state); }
  void Artist(const std::string& artist) override { Note("Artist " + artist); }
  void Album(const std::string& album) override { Note("Album " + album); }
  void Track(const std::string& artist, int16_t number, const std::string& title) override {
    Note("Track " + artist + " " + std::to_string(number) + " " + title);
  }
  void AllData(std::string&) override { Note("AllData"); }
  // The events but the States.
  Strings Outcome() const {
    Strings out;
    for (const std::string& e : events)
      if (e.rfind("State ", 0) != 0) out.push_back(e);
    return out;
  }
};

const Strings kFound = {"Done",
                        "Album Album",
                        "Artist Artist",
                        "AllData",
                        "Track Artist 1 Title 1",
                        "Track Artist 2 Title 2"};

struct LookupRow {
  const char* name;
  const char* event;  // the event (its whole text) whose handler acts
  std::function<void(std::unique_ptr<cFreeDB>&)> act;
  Strings outcome;  // every event but the States, in order
  Strings server = {};
};

Strings Twice(const Strings& events) {
  Strings twice = events;
  twice.insert(twice.end(), events.begin(), events.end());
  return twice;
}

const LookupRow kLookupRows[] = {
    // What a handler throws is dropped; the lookup goes on.
    {"StateHandlerThrows", "State Parsing",
     [](std::unique_ptr<cFreeDB>&) { throw std::runtime_error("no"); }, kFound},
    {"DoneHandlerThrows", "Done", [](std::unique_ptr<cFreeDB>&) { throw 42; }, kFound},
    {"TrackHandlerThrows", "Track Artist 1 Title 1",
     [](std::unique_ptr<cFreeDB>&) { throw corvane::Error(1, "no"); }, kFound},
    // Cancel from inside the exchange ends it at once.
    {"StateHandlerCancels",
     "State Recieving...",
     [](std::unique_ptr<cFreeDB>& c) { EXPECT_EQ(c->Cancel(), 0); },
     {"Error 2 Query failed: the lookup was cancelled"},
     {"--mode", "no-terminator"}},
    // DeInit and Init leave the lookup under way to its end with its own client.
    {"StateHandlerCallsDeInit", "State Parsing",
     [](std::unique_ptr<cFreeDB>& c) { EXPECT_EQ(c->DeInit(), 0); }, kFound},
    {"StateHandlerCallsInit", "State Parsing",
     [](std::unique_ptr<cFreeDB>& c) { EXPECT_EQ(c->Init(), 0); }, kFound},
    // Destroyed from its own event: the connection is closed, no event follows.
    {"StateHandlerDestroysTheControl",
     "State Parsing",
     [](std::unique_ptr<cFreeDB>& c) { c.reset(); },
     {}},
    {"DoneHandlerDestroysTheControl",
     "Done",
     [](std::unique_ptr<cFreeDB>& c) { c.reset(); },
     {"Done"}},
    // The next lookup from the last one's outcome.
    {"QueryFromDone", "Done", [](std::unique_ptr<cFreeDB>& c) { EXPECT_TRUE(c->Query()); },
     Twice(kFound)},
    {"QueryFromError",
     "Error 2 Query failed: the server answered the read with \"402 Server error.\"",
     [](std::unique_ptr<cFreeDB>& c) { EXPECT_TRUE(c->Query()); },
     Twice({"Error 2 Query failed: the server answered the read with \"402 Server error.\""}),
     {"--read-reply", "402"}},
    // After the outcome there is nothing left to cancel.
    {"DoneHandlerCancels", "Done", [](std::unique_ptr<cFreeDB>& c) { EXPECT_EQ(c->Cancel(), 0); },
     kFound},
    // A second lookup while one runs is refused.
    {"QueryFromState", "State Parsing",
     [](std::unique_ptr<cFreeDB>& c) { EXPECT_FALSE(c->Query()); }, kFound},
};

void PrintTo(const LookupRow& row, std::ostream* out) {
  *out << row.name;
}

class HostLookup : public testing::TestWithParam<LookupRow> {};

TEST_P(HostLookup, Row) {
  const LookupRow& row = GetParam();
  testutil::OwnContext context;
  testutil::LookupDisc disc(2);
  testutil::CddbServer server({disc.Entry()}, row.server);
  LookupRecorder recorder;
  auto lookup = std::make_unique<cFreeDB>(&recorder);
  ASSERT_EQ(lookup->Init(), 0);
  lookup->TimeOut(1);
  lookup->DataBaseServer("127.0.0.1");
  lookup->DataBasePort(server.Port());
  ASSERT_TRUE(lookup->SetDrive(std::string(1, disc.Letter())));
  recorder.events.clear();
  bool acted = false;
  recorder.on = [&](const std::string& event) {
    if (acted || event != row.event) return;
    acted = true;
    row.act(lookup);
  };
  // Outcomes to wait for: two for a row that asks for the next lookup.
  size_t outcomes = std::count_if(row.outcome.begin(), row.outcome.end(), [](const std::string& e) {
    return e == "Done" || e.rfind("Error 2 ", 0) == 0;
  });
  auto count = [&] {
    Strings out = recorder.Outcome();
    return size_t(std::count_if(out.begin(), out.end(), [](const std::string& e) {
      return e == "Done" || e.rfind("Error 2 ", 0) == 0;
    }));
  };
  {
    testutil::Watchdog watchdog(row.name, 20s);
    ASSERT_TRUE(lookup->Query());
    ASSERT_TRUE(context.ServeUntil([&] { return !lookup || count() >= outcomes; }, 10000));
    // Whatever the lookup still had to raise comes in the same turn; a moment more shows
    // that nothing else comes.
    context.ServeFor(50);
  }
  EXPECT_TRUE(acted) << "the handler never ran";
  EXPECT_EQ(recorder.Outcome(), row.outcome);
  EXPECT_EQ(platform::ThreadTimerCount(), 0u) << "a watchdog was left running";

  if (!lookup) return;
  recorder.on = nullptr;
  recorder.events.clear();
  testutil::CddbServer good({disc.Entry()});
  lookup->DataBasePort(good.Port());
  if (std::string(row.name) == "StateHandlerCallsDeInit") {
    ASSERT_EQ(lookup->Init(), 0);
  }
  ASSERT_TRUE(lookup->Query());
  ASSERT_TRUE(context.ServeUntil([&] { return count() >= 1; }, 10000));
  EXPECT_EQ(recorder.Outcome(), kFound);
}

INSTANTIATE_TEST_SUITE_P(Faults, HostLookup, testing::ValuesIn(kLookupRows),
                         [](const testing::TestParamInfo<LookupRow>& info) {
                           return info.param.name;
                         });

}  // namespace

}  // namespace corvane
