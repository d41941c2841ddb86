// Lookup faults: what a host sees of a lookup when the database server misbehaves. Each row
// looks a disc up, with TimeOut 1 s, against the CDDB test server in one of its modes (or
// against nothing), and checks that the lookup ends in one outcome within the time-out and
// a second more: Done with the entry's results, or Error 2 with the reason it failed. The
// control serves a good lookup afterwards, and no timer of the lookup is left running.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "corvane/cFreeDB.h"
#include "fixtures/OwnContext.h"
#include "platform/loop/ThreadTimer.h"
#include "tests/faults/RipRig.h"
#include "fixtures/CddbServer.h"
#include "tests/lookup/LookupDisc.h"

namespace corvane {

namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

constexpr auto kTimeOut = 1s;
constexpr int kTracks = 3;

// The outcome of a lookup and the events that tell it: "Done", "Error 2 Query failed: ...",
// then "Artist A", "Album B", "Track A 1 T" ... States are left out.
struct Recorder : cFreeDBEvents {
  Strings events;
  bool ended = false;
  std::function<void(const std::string&)> onState;
  void Done() override {
    ended = true;
    events.push_back("Done");
  }
  void Error(int32_t number, const std::string& text) override {
    ended = ended || number == LOOKUP_QUERY_FAILED;
    events.push_back(std::string("Error ").append(std::to_string(number)).append(" ").append(text));
  }
  void State(const std::string& state) override {
    if (onState) onState(state);
  }
  void Artist(const std::string& artist) override { events.push_back("Artist " + artist); }
  void Album(const std::string& album) override { events.push_back("Album " + album); }
  void Track(const std::string& artist, int16_t number, const std::string& title) override {
    events.push_back("Track " + artist + " " + std::to_string(number) + " " + title);
  }
};

// The events of a lookup that found the test disc's entry.
Strings Found() {
  Strings events = {"Done", "Album Album", "Artist Artist"};
  for (int i = 1; i <= kTracks; ++i)
    events.push_back("Track Artist " + std::to_string(i) + " Title " + std::to_string(i));
  return events;
}

// A port on which nothing listens: taken from the system, then let go.
uint16_t UnusedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

struct Row {
  const char* name;
  Strings server;  // the test server's options; empty: no server at all
  // The events; "Query failed: " + reason for a failure ({id} the disc's ID, lower case,
  // {port} the server's).
  std::string reason = {};
};

const Row kRows[] = {
    {"ServerThatIsSilent",
     {"--mode", "silent"},
     "nothing came from the server for 1 s (waiting for the greeting)"},
    {"ServerThatClosesAtOnce",
     {"--mode", "close"},
     "the server closed the connection (waiting for the greeting)"},
    {"ServerThatAnswersGarbage",
     {"--mode", "garbage"},
     "the server's answer to the hello is no CDDB reply"},
    // Replies in pieces of 7 bytes, 10 ms apart: slow, but the lookup goes on while they
    // come.
    {"ServerThatSplitsItsReplies", {"--mode", "split"}},
    {"ServerThatSplitsItsRepliesSlowerThanTheTimeOut",
     {"--mode", "split", "--split-delay", "1.5"},
     "nothing came from the server for 1 s (waiting for the greeting)"},
    {"EntryWithoutItsTerminator",
     {"--mode", "no-terminator"},
     "nothing came from the server for 1 s (waiting for the rest of the entry)"},
    {"ServerThatDisconnectsInTheEntry",
     {"--mode", "disconnect-entry"},
     "the server closed the connection (waiting for the rest of the entry)"},
    {"EntryWithoutEnd",
     {"--mode", "endless-entry"},
     "the server sent more than 4 MiB without ending its reply (waiting for the rest of the "
     "entry)"},
    {"LineWithoutEnd",
     {"--mode", "endless-line"},
     "the server sent more than 4 MiB without a line end (waiting for the greeting)"},
    {"NobodyListening", {}, "cannot connect to 127.0.0.1 port {port}: Connection refused."},
    {"GreetingThatRefuses",
     {"--greeting", "432"},
     "the server refused the connection: \"432 No connections allowed: permission denied.\""},
    {"HelloRefused",
     {"--hello-reply", "431"},
     "the server refused the hello: \"431 Handshake not successful, closing connection.\""},
    {"NoEntryForTheDisc",
     {"--query-reply", "202"},
     "the server answered the query with \"202 No match for disc ID {id}.\""},
    {"ReadThatFails",
     {"--read-reply", "402"},
     "the server answered the read with \"402 Server error.\""},
};

void PrintTo(const Row& row, std::ostream* out) {
  *out << row.name;
}

class Lookup : public testing::TestWithParam<Row> {
 protected:
  testutil::OwnContext context;
  testutil::LookupDisc disc{kTracks};
  Recorder recorder;
  std::unique_ptr<cFreeDB> lookup = std::make_unique<cFreeDB>(&recorder);

  // Looks the disc up at `port` and serves the context until the outcome; how long it took.
  std::chrono::milliseconds LookUp(uint16_t port) {
    recorder.events.clear();
    recorder.ended = false;
    lookup->DataBaseServer("127.0.0.1");
    lookup->DataBasePort(port);
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(lookup->Query());
    EXPECT_TRUE(context.ServeUntil([&] { return recorder.ended; }, 10000));
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start);
  }
};

TEST_P(Lookup, Row) {
  const Row& row = GetParam();
  ASSERT_EQ(lookup->Init(), 0);
  lookup->TimeOut(int32_t(kTimeOut.count()));
  ASSERT_TRUE(lookup->SetDrive(std::string(1, disc.Letter())));

  std::unique_ptr<testutil::CddbServer> server;
  uint16_t port = UnusedPort();
  if (!row.server.empty()) {
    server = std::make_unique<testutil::CddbServer>(
        std::vector<testutil::CddbServer::Entry>{disc.Entry()}, row.server);
    port = server->Port();
  }
  std::chrono::milliseconds took{0};
  {
    testutil::Watchdog watchdog(row.name, 20s);
    took = LookUp(port);
  }
  EXPECT_LE(took, kTimeOut + 1s) << "the lookup took " << took.count() << " ms";
  if (!row.reason.empty()) {
    std::string reason = row.reason;
    for (auto [key, value] : {std::pair<std::string, std::string>{"{id}", disc.LowerID()},
                              {"{port}", std::to_string(port)}})
      for (size_t at; (at = reason.find(key)) != std::string::npos;)
        reason.replace(at, key.size(), value);
    EXPECT_EQ(recorder.events, Strings{"Error 2 Query failed: " + reason});
  } else {
    EXPECT_EQ(recorder.events, Found());
  }
  EXPECT_EQ(platform::ThreadTimerCount(), 0u) << "the lookup left its watchdog running";

  // Nothing of it stays in the way of the next lookup.
  testutil::CddbServer good({disc.Entry()});
  LookUp(good.Port());
  EXPECT_EQ(recorder.events, Found());
}

INSTANTIATE_TEST_SUITE_P(Faults, Lookup, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& info) { return info.param.name; });

}  // namespace

}  // namespace corvane
