// The lookup control as a host meets it: its events, in their order, from lookups against
// the test server.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "corvane/cFreeDB.h"
#include "fixtures/ErrorCapture.h"
#include "fixtures/OwnContext.h"
#include "platform/devices/DeviceIo.h"
#include "platform/loop/ThreadTimer.h"
#include "fixtures/CddbServer.h"
#include "tests/lookup/LookupDisc.h"

namespace corvane {

namespace {

using testutil::CddbServer;
using testutil::LookupDisc;
using testutil::OwnContext;
using Strings = std::vector<std::string>;

// Every event as one line: "Done", "Error 2 Query failed: no drive is chosen", "State Handshake",
// "CDDBID 0B016602", "Artist A", "Album B", "Track A 1 T", "AllData <length>".
struct Recorder : cFreeDBEvents {
  Strings events;
  bool ended = false;  // the lookup's outcome came
  std::function<void(const std::string&)> onEvent;
  std::string allData;

  // The event is stored before the hook runs, so a hook finds its own event last in the list.
  // Hooks may call back into the control or even destroy it, so nothing here touches the control
  // afterwards.
  void Note(const std::string& event) {
    events.push_back(event);
    if (onEvent) onEvent(event);
  }
  void Done() override {
    ended = true;
    Note("Done");
  }
  void Error(int32_t number, const std::string& text) override {
    // Only a failed query is an outcome. Other errors, such as numbers 1 and 5 from Init, are
    // recorded without ending a wait.
    if (number == LOOKUP_QUERY_FAILED) ended = true;
    Note("Error " + std::to_string(number) + " " + text);
  }
  void State(const std::string& state) override { Note("State " + state); }
  void CDDBID(const std::string& id) override { Note("CDDBID " + id); }
  void Artist(const std::string& artist) override { Note("Artist " + artist); }
  void Album(const std::string& album) override { Note("Album " + album); }
  void Track(const std::string& artist, int16_t number, const std::string& title) override {
    Note("Track " + artist + " " + std::to_string(number) + " " + title);
  }
  // The event line is the bare name; the text goes into `allData`, where tests compare it apart
  // from the order of events.
  void AllData(std::string& text) override {
    allData = text;
    Note("AllData");
  }
  // The events from the first that starts with `prefix` on.
  Strings From(const std::string& prefix) const {
    // rfind with position 0 matches at the start of the line only. When nothing matches, the
    // result is empty, so a comparison with expected events fails instead of reading out of range.
    for (size_t i = 0; i < events.size(); ++i)
      if (events[i].rfind(prefix, 0) == 0) return Strings(events.begin() + long(i), events.end());
    return {};
  }
  // Gives the states in order with repeats dropped. The comparison is with the last state kept, so
  // other events in between do not separate two equal states: State Querying..., Artist A, State
  // Querying... counts once.
  Strings States() const {
    Strings states;
    for (const std::string& e : events)
      if (e.rfind("State ", 0) == 0 && (states.empty() || states.back() != e)) states.push_back(e);
    return states;
  }
};

class FreeDBControlTest : public testing::Test {
 protected:
  void SetUp() override {
    // The disc member is already attached when this runs, so Init finds a drive whatever the
    // machine has. A failure here keeps the test body from running.
    ASSERT_EQ(lookup->Init(), 0);
    lookup->TimeOut(2);
  }
  void Point(uint16_t port) {
    lookup->DataBaseServer("127.0.0.1");
    lookup->DataBasePort(port);
  }
  // Runs the lookup asked for until its outcome.
  void Serve() {
    // `ended` is cleared after the wait so that the next call waits for a new outcome. Tests read
    // the results straight after this returns, so they rely on the events that follow Done being
    // raised before the loop checks the condition again.
    ASSERT_TRUE(context.ServeUntil([&] { return events.ended; }));
    events.ended = false;
  }

  // The order of the members matters: they are destroyed in reverse, so the control goes first,
  // while its event sink, the disc and the loop still exist.
  OwnContext context;
  LookupDisc disc;
  Recorder events;
  std::unique_ptr<cFreeDB> lookup = std::make_unique<cFreeDB>(&events);
};

TEST_F(FreeDBControlTest, ADiscOfTwelveTracksGivesDoneAndItsResultsInOrder) {
  CddbServer server({disc.Entry("rock", "The Artist", "The Album")});
  Point(server.Port());
  ASSERT_TRUE(lookup->SetDrive(std::string(1, disc.Letter())));
  // SetDrive raises the disc ID at once, inside the call and without the loop.
  EXPECT_EQ(events.events, Strings{"CDDBID " + disc.DiscID()});
  ASSERT_TRUE(lookup->Query());
  EXPECT_EQ(events.events.size(), 1u) << "the lookup runs later, on the event loop";
  Serve();

  // A full lookup of this disc gives 16 events from Done on: Done, Album, Artist, AllData and
  // twelve tracks. Other tests use that count as their sign of a complete result.
  Strings results = {"Done", "Album The Album", "Artist The Artist", "AllData"};
  for (int i = 1; i <= 12; ++i)
    results.push_back("Track The Artist " + std::to_string(i) + " Title " + std::to_string(i));
  EXPECT_EQ(events.From("Done"), results);
  EXPECT_EQ(events.States(), (Strings{"State Handshake", "State Querying...", "State Parsing",
                                      "State Recieving...", "State Closing"}));
  // AllData is the server's whole reply, from its status line to the line with the single dot.
  EXPECT_EQ(events.allData.rfind("210 rock ", 0), 0u);
  EXPECT_TRUE(events.allData.ends_with("\r\n.\r\n"));
  EXPECT_EQ(lookup->Year(), "1994");
  EXPECT_EQ(lookup->Genre(), "Ambient");
  // A timer left over here could still fire after the lookup is over.
  EXPECT_EQ(platform::ThreadTimerCount(), 0u);
}

TEST_F(FreeDBControlTest, GreetingWordsTheHostLeftUnsetTakeTheirDefaults) {
  CddbServer server({disc.Entry()});
  Point(server.Port());
  lookup->SetDrive(std::string(1, disc.Letter()));
  lookup->Query();
  Serve();
  ASSERT_FALSE(server.Received().empty());
  EXPECT_EQ(server.Received()[0], "cddb hello clsCDDB localhost clsCDDB v0.5\r\n");

  lookup->DataBaseUser("alice");
  lookup->DataBaseVersion("2.0");
  lookup->Query();
  Serve();
  // Each lookup sends three lines, hello, query and read, so the second lookup's hello is the line
  // at index 3.
  ASSERT_EQ(server.Received().size(), 6u);
  EXPECT_EQ(server.Received()[3], "cddb hello alice localhost clsCDDB 2.0\r\n");
}

// A value that is not one word never reaches the wire: its setter refuses it, and the
// lookup goes on with what was set before.
TEST_F(FreeDBControlTest, SettingsThatAreNotOneWordAreRefused) {
  CddbServer server({disc.Entry()});
  Point(server.Port());
  // A byte above 7F is allowed in a word and goes out unchanged, not as UTF-8.
  lookup->DataBaseUser("Zo\xEB");
  lookup->DataBaseHost("h.example");
  lookup->DataBaseClient("c");
  lookup->DataBaseVersion("1.0-beta_2");
  using Setter = void (cFreeDB::*)(const std::string&);
  // The name stands beside each setter because the error text must tell the host which setting was
  // refused.
  const std::pair<const char*, Setter> setters[] = {{"DataBaseServer", &cFreeDB::DataBaseServer},
                                                    {"DataBaseUser", &cFreeDB::DataBaseUser},
                                                    {"DataBaseHost", &cFreeDB::DataBaseHost},
                                                    {"DataBaseClient", &cFreeDB::DataBaseClient},
                                                    {"DataBaseVersion", &cFreeDB::DataBaseVersion}};
  // The value with a line end in its middle would add a command of its own to the exchange. The
  // NUL case is built with an explicit length of 4, as the string would otherwise stop before the
  // NUL.
  const std::string bad[] = {"John Smith", "me\r\ncddb read rock 0b016602", "me\n",   " ",
                             "tab\there",  std::string("nul\0", 4),         "del\x7F"};
  for (const auto& setter : setters)
    for (const std::string& value : bad) {
      // Named here: clang 14 lets no lambda capture a structured binding.
      const char* name = setter.first;
      const Setter set = setter.second;
      Error e = testutil::Raised([&] { (lookup.get()->*set)(value); });
      EXPECT_EQ(e.Number(), LOOKUP_INVALID_SETTING) << name << " " << value;
      EXPECT_NE(e.Text().find(name), std::string::npos) << e.Text();
    }
  lookup->SetDrive(std::string(1, disc.Letter()));
  lookup->Query();
  Serve();
  EXPECT_EQ(events.From("Done").size(), 16u);
  ASSERT_EQ(server.Received().size(), 3u);
  // The greeting still carries the four values set before the refusals, so a refused write changes
  // nothing.
  EXPECT_EQ(server.Received()[0], "cddb hello Zo\xEB h.example c 1.0-beta_2\r\n");
}

TEST_F(FreeDBControlTest, LatinOneTextArrivesAsUtf8) {
  CddbServer server({disc.Entry("jazz", "Bj\xF6rk Gu\xF0mundsd\xF3ttir", "D\xE9j\xE0 vu \xBD")});
  Point(server.Port());
  lookup->SetDrive(std::string(1, disc.Letter()));
  lookup->Query();
  Serve();
  Strings results = events.From("Done");
  // The lines below index the results, so a short list has to stop the test here.
  ASSERT_GE(results.size(), 3u);
  EXPECT_EQ(results[1], "Album D\u00e9j\u00e0 vu \u00bd");
  EXPECT_EQ(results[2], "Artist Bj\u00f6rk Gu\u00f0mundsd\u00f3ttir");
  // The length is passed so that the check covers the text to its last byte.
  EXPECT_TRUE(g_utf8_validate(events.allData.data(), gssize(events.allData.size()), nullptr));
}

TEST_F(FreeDBControlTest, WithoutADriveTheLookupFailsWithoutConnecting) {
  CddbServer server({disc.Entry()});
  Point(server.Port());
  // Query answers true because the request was taken; that no drive is chosen shows later, as an
  // event. The event list then holds that error alone, with no State before it.
  EXPECT_TRUE(lookup->Query());
  Serve();
  EXPECT_EQ(events.events, Strings{"Error 2 Query failed: no drive is chosen"});

  // A drive chosen, then a choice that is no CD drive: none is chosen, in the client too.
  ASSERT_TRUE(lookup->SetDrive(std::string(1, disc.Letter())));
  // A refused choice also drops the drive chosen before, so the lookup below must fail as if none
  // had ever been set.
  EXPECT_FALSE(lookup->SetDrive("1"));
  EXPECT_FALSE(lookup->SetDrive(""));
  // Clears the disc ID events of the SetDrive calls, so the comparison sees the lookup's events
  // only.
  events.events.clear();
  lookup->Query();
  Serve();
  EXPECT_EQ(events.events, Strings{"Error 2 Query failed: no drive is chosen"});
  EXPECT_TRUE(server.Received().empty());
}

TEST_F(FreeDBControlTest, BeforeInitALookupFails) {
  Recorder fresh;
  // The fixture's control has been through Init, so this test makes one that has not. Choosing a
  // drive works without Init; the lookup is accepted and then fails.
  cFreeDB other(&fresh);
  EXPECT_TRUE(other.SetDrive(std::string(1, disc.Letter())));
  EXPECT_EQ(fresh.events, Strings{"CDDBID " + disc.DiscID()});
  EXPECT_FALSE(other.IsConnected());
  EXPECT_TRUE(other.Query());
  // Serve watches the fixture's recorder, so this wait has to name its own.
  ASSERT_TRUE(context.ServeUntil([&] { return fresh.ended; }));
  EXPECT_EQ(fresh.From("Error"),
            Strings{"Error 2 Query failed: the control is not initialised (call Init)"});
}

TEST_F(FreeDBControlTest, AQueryWhileALookupRunsIsRefused) {
  CddbServer server({disc.Entry()});
  Point(server.Port());
  lookup->SetDrive(std::string(1, disc.Letter()));
  std::vector<bool> answers;
  // Asks for a second lookup from inside every State event, which puts a request into each stage
  // of the running one.
  events.onEvent = [&](const std::string& e) {
    if (e.rfind("State", 0) == 0) answers.push_back(lookup->Query());
  };
  ASSERT_TRUE(lookup->Query());
  EXPECT_FALSE(lookup->Query()) << "asked for and not yet begun";
  Serve();
  // Without this check the loop below would pass on an empty list.
  ASSERT_FALSE(answers.empty());
  for (bool a : answers) EXPECT_FALSE(a);
  EXPECT_EQ(events.From("Done").size(), 16u);
  EXPECT_EQ(server.Received().size(), 3u) << "one exchange";

  // From the outcome on, the next lookup may be asked for.
  events.onEvent = [&](const std::string& e) {
    if (e == "Done") answers.push_back(lookup->Query());
  };
  answers.clear();
  lookup->Query();
  Serve();
  // Serve returned at the outcome of the second lookup. The third, asked for in its Done handler,
  // is accepted but has not ended yet.
  EXPECT_EQ(answers, std::vector<bool>{true});
  // The hook goes before the third lookup ends, or its Done would ask for a fourth and so on
  // without end.
  events.onEvent = nullptr;
  Serve();
  // Three lookups of three lines each.
  EXPECT_EQ(server.Received().size(), 9u) << "three exchanges";

  // So may the handler of a failure.
  lookup->SetDrive("1");
  events.onEvent = [&](const std::string& e) {
    // The limit of two stops the chain: the first failure asks for the second lookup, the second
    // for the third, and the third for none. That gives two answers and three errors.
    if (e.rfind("Error", 0) == 0 && answers.size() < 2) answers.push_back(lookup->Query());
  };
  answers.clear();
  events.events.clear();
  lookup->Query();
  Serve();
  Serve();
  Serve();
  EXPECT_EQ(answers, (std::vector<bool>{true, true}));
  EXPECT_EQ(events.events.size(), 3u);
}

TEST_F(FreeDBControlTest, CancelEndsTheLookup) {
  // In this mode the entry never gets its closing dot, so without a cancel the lookup would wait
  // out its five seconds.
  CddbServer server({disc.Entry()}, {"--mode", "no-terminator"});
  Point(server.Port());
  lookup->TimeOut(5);
  lookup->SetDrive(std::string(1, disc.Letter()));
  events.onEvent = [&](const std::string& e) {
    if (e == "State Recieving...") {
      EXPECT_EQ(lookup->Cancel(), 0);
    }
  };
  auto start = std::chrono::steady_clock::now();
  lookup->Query();
  Serve();
  // Well under the five seconds, so it was the cancel that ended the lookup and not the time
  // limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(events.events.back(), "Error 2 Query failed: the lookup was cancelled");

  // Asked for and cancelled before it began: it does not connect.
  events.onEvent = nullptr;
  events.events.clear();
  size_t before = server.Received().size();
  lookup->Query();
  // The lookup is only queued at this point. Cancelling it still brings an outcome, so a host that
  // waits for one is not left hanging, but there is no State event and nothing is sent.
  EXPECT_EQ(lookup->Cancel(), 0);
  Serve();
  EXPECT_EQ(events.events, Strings{"Error 2 Query failed: the lookup was cancelled"});
  EXPECT_EQ(server.Received().size(), before);
}

TEST_F(FreeDBControlTest, AControlDestroyedInItsOwnEventRaisesNoMore) {
  CddbServer server({disc.Entry()}, {"--mode", "no-terminator"});
  Point(server.Port());
  lookup->SetDrive(std::string(1, disc.Letter()));
  events.onEvent = [&](const std::string& e) {
    // This destroys the control while its own event is still on the call stack, so the control
    // must touch none of its members once the handler returns.
    if (e == "State Parsing") lookup.reset();
  };
  lookup->Query();
  // The lookup has ended by the time the loop's turn that destroyed the control is over.
  ASSERT_TRUE(context.ServeUntil([&] { return !lookup; }));
  EXPECT_EQ(events.events.back(), "State Parsing");
  EXPECT_EQ(platform::ThreadTimerCount(), 0u);
}

TEST_F(FreeDBControlTest, ATimeOutThatCannotBeHeldIsRefused) {
  // The limit comes from milliseconds in 32 bits: 2147484 seconds would be 2147484000, above the
  // largest value of 2147483647, while 2147483 seconds still fit.
  for (int32_t bad : {0, -5, 2147484}) {
    Error e = testutil::Raised([&] { lookup->TimeOut(bad); });
    EXPECT_EQ(e.Number(), LOOKUP_INVALID_SETTING);
    EXPECT_NE(e.Text().find("TimeOut"), std::string::npos) << e.Text();
  }
  lookup->TimeOut(2147483);
}

TEST_F(FreeDBControlTest, IsConnectedIsTheNetworkMonitorsAnswer) {
  // The answer depends on the machine, so it is compared with GIO's own and not with a fixed
  // value.
  EXPECT_EQ(lookup->IsConnected(),
            bool(g_network_monitor_get_network_available(g_network_monitor_get_default())));
}

TEST_F(FreeDBControlTest, DeInitAndInitAgain) {
  // SetUp has already called Init, so this takes the control down and up again before a full
  // lookup.
  EXPECT_EQ(lookup->DeInit(), 0);
  EXPECT_EQ(lookup->Init(), 0);
  CddbServer server({disc.Entry()});
  Point(server.Port());
  lookup->SetDrive(std::string(1, disc.Letter()));
  lookup->Query();
  Serve();
  EXPECT_EQ(events.From("Done").size(), 16u);
}

// With no drive at all there is no access path: Init says so.
TEST(FreeDBControlInit, WithoutDrivesThereAreNoInterfaces) {
  for (char c = 'A'; c <= 'Z'; ++c) {
    std::string root = std::string(1, c) + ":\\";
    if (GetDriveTypeA(root.c_str()) == DRIVE_CDROM) GTEST_SKIP() << "this machine has a drive";
  }
  Recorder events;
  cFreeDB lookup(&events);
  EXPECT_EQ(lookup.Init(), LOOKUP_NO_INTERFACES);
  // Init reports more than once: the detail with number 5 comes first and the summary with number
  // 1 last.
  ASSERT_FALSE(events.events.empty());
  EXPECT_EQ(events.events.back(), "Error 1 No interfaces found.");
  EXPECT_EQ(events.events.front().rfind("Error 5 FunInit:", 0), 0u) << events.events.front();
}

}  // namespace

}  // namespace corvane
