// The CDDB client against the test server and against servers scripted byte by byte:
// the exchange, the parse of the entry, and every way a server can fail it.
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "fixtures/ErrorCapture.h"
#include "fixtures/LoopbackServer.h"
#include "fixtures/OwnContext.h"
#include "lookup/clsFreeDB.h"
#include "platform/loop/ThreadTimer.h"
#include "fixtures/CddbServer.h"
#include "tests/lookup/LookupDisc.h"

namespace corvane {

namespace {

using testutil::CddbServer;
using testutil::LookupDisc;
using testutil::LoopbackServer;
using testutil::OwnContext;
using Clock = std::chrono::steady_clock;
using Strings = std::vector<std::string>;

// Short, because several tests let the time limit run out.
constexpr int32_t kTimeOut = 1;  // seconds

struct StatusLog : clsFreeDBEvents {
  std::vector<int32_t> states;
  std::function<void(int32_t)> onStatus;
  // The state is stored before the hook runs. The hook is called from inside Query, so it can
  // close or query the client in the middle of an exchange.
  void Status(int32_t state) override {
    states.push_back(state);
    if (onStatus) onStatus(state);
  }
  // The states with repeated arrivals of the entry counted once.
  std::vector<int32_t> Steps() const {
    // 0, 1, 2, 3, 3, 3, 4 becomes 0, 1, 2, 3, 4. How often 3 comes depends on how the network cuts
    // the entry, so tests compare the steps and not the raw list.
    std::vector<int32_t> steps;
    for (int32_t s : states)
      if (steps.empty() || steps.back() != s) steps.push_back(s);
    return steps;
  }
};

class FreeDBTest : public testing::Test {
 protected:
  // Sets every property a lookup needs, time limit and drive included. A test that wants another
  // value has to set it after this call, and calling it again in a loop undoes what the last round
  // changed.
  void Point(uint16_t port) {
    client.CDDB_SERVER = "127.0.0.1";
    client.CDDB_PORT = port;
    client.CDDB_USER = "tester";
    client.CDDB_HOST = "example.org";
    client.CDDB_CLIENT = "corvanetest";
    client.CDDB_VERSION = "1.0";
    client.TimeOut(kTimeOut);
    client.DriveID(disc.DriveID());
  }
  // Query, and how long it took.
  bool TimedQuery(double* seconds = nullptr) {
    // Query returns only when the lookup is over and serves the event loop meanwhile, so the time
    // around it is that of the whole exchange.
    auto start = Clock::now();
    bool found = client.Query();
    if (seconds) *seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_EQ(platform::ThreadTimerCount(), 0u) << "the watchdog stops when Query returns";
    return found;
  }

  OwnContext context;
  LookupDisc disc;
  StatusLog log;
  // Declared last and so destroyed first, while the log it reports to still exists.
  clsFreeDB client{&log};
};

TEST_F(FreeDBTest, LooksUpAnEntryAndParsesIt) {
  CddbServer server({disc.Entry("rock", "Some Artist", "Some Album")});
  Point(server.Port());
  ASSERT_TRUE(TimedQuery());
  EXPECT_EQ(client.Artist(), "Some Artist");
  EXPECT_EQ(client.Album(), "Some Album");
  ASSERT_EQ(client.Tracks(), 12);
  for (int16_t i = 1; i <= 12; ++i) EXPECT_EQ(client.Track(i), "Title " + std::to_string(i));
  // Tracks count from 1, and a number outside the disc gives an empty text, not an error.
  EXPECT_EQ(client.Track(0), "");
  EXPECT_EQ(client.Track(13), "");
  EXPECT_EQ(client.Year(), "1994");
  EXPECT_EQ(client.Genre(), "Ambient");
  EXPECT_EQ(client.AllData().rfind("210 rock " + disc.LowerID() + " CD database entry", 0), 0u);
  EXPECT_TRUE(client.AllData().ends_with("PLAYORDER=\r\n.\r\n"));
  // Each reply brings its own state: 0 the greeting, 1 the answer to the hello, 2 the answer to
  // the query, 3 the entry as it arrives, and 4 the end.
  EXPECT_EQ(log.Steps(), (std::vector<int32_t>{0, 1, 2, 3, 4}));

  Strings expected = {"cddb hello tester example.org corvanetest 1.0\r\n"};
  std::string query = "cddb query " + disc.DiscID() + " 12";
  // Start addresses are in frames, 75 to a second, with the 150 frames of lead-in added. The third
  // track, i = 2, starts at 150 + 30000 + 74 = 30224.
  for (int i = 0; i < 12; ++i) query += " " + std::to_string(150 + i * 15000 + (i * 37) % 75);
  // The last number is the length in seconds, rounded to the nearest by adding 37 before the
  // division: 184508 / 75 gives 2460.
  query += " " + std::to_string((12 * 15000 + 4321 + 150 + 37) / 75) + "\r\n";
  expected.push_back(query);
  // The disc ID comes back from the reply without its line end.
  expected.push_back("cddb read rock " + disc.LowerID() + "\r\n");
  EXPECT_EQ(server.Received(), expected);
}

// Lines with the same key are joined with nothing in between, and only the joined value is
// trimmed: "split at " and "a space" keep their space, while "  padded  " loses its own. Keys
// match in either case and with spaces around the equals sign. Comments, status lines and keys
// without a usable number are passed over.
TEST_F(FreeDBTest, TheEntrysTextIsParsedAsTheDatabaseWritesIt) {
  // Long values are split over lines anywhere, at a space too; Latin-1 on the wire.
  CddbServer server({{"rock", disc.LowerID(),
                      "# xmcd\n"
                      "DTITLE=A Band With A Long \n"
                      "DTITLE=Name / Caf\xE9 del \n"
                      "DTITLE=Mar\n"
                      "ttitle0 = split at \n"
                      "TTITLE0=a space\n"
                      "TTITLE1=split before\n"
                      "TTITLE1= a space\n"
                      "TTITLE2=Bj\xF6rk \xBD \xFF\n"
                      "# TTITLE3=a comment\n"
                      "a line without an equals sign\n"
                      "210 a status line\n"
                      "TTITLE3=  padded  \n"
                      // The format's escapes, one split over two lines.
                      "TTITLE4=AC\\\\DC\\\n"
                      "TTITLE4=tlive\\n\n"
                      "TTITLE12=the index after the last track\n"
                      "TTITLE99=far beyond\n"
                      "TTITLEX=no number\n"
                      "EXTD=YEAR: 1999\n"
                      "DYEAR=20\n"
                      "DYEAR=01\n"
                      "   \n"}});
  Point(server.Port());
  ASSERT_TRUE(TimedQuery());
  EXPECT_EQ(client.Artist(), "A Band With A Long Name");
  EXPECT_EQ(client.Album(), "Caf\u00e9 del Mar");
  EXPECT_EQ(client.Track(1), "split at a space");
  EXPECT_EQ(client.Track(2), "split before a space");
  EXPECT_EQ(client.Track(3), "Bj\u00f6rk \u00bd \u00ff");
  EXPECT_EQ(client.Track(4), "padded");
  // The backslash ends one line and its t begins the next, so escapes can be decoded only after
  // joining. The line feed from the last escape stays in the title.
  EXPECT_EQ(client.Track(5), "AC\\DC\tlive\n");
  // TTITLEn belongs to track n + 1, so TTITLE12 would be track 13 of a twelve-track disc and is
  // dropped.
  for (int16_t i = 6; i <= 12; ++i) EXPECT_EQ(client.Track(i), "") << i;
  // "20" and "01" are joined like any other value; the year inside the EXTD line is not used.
  EXPECT_EQ(client.Year(), "2001");
  EXPECT_EQ(client.Genre(), "");
  EXPECT_NE(client.AllData().find("Caf\u00e9 del \r\n"), std::string::npos) << "AllData is UTF-8";
}

// Artist and album part at the first " / "; a title without one at its first "/".
TEST_F(FreeDBTest, TheDiscTitleSplitsIntoArtistAndAlbum) {
  struct Row {
    std::string dtitle;  // the DTITLE lines' values
    std::string artist, album;
  };
  // The spaced separator goes first so that the slash in "AC/DC" survives. In two rows a line
  // break falls beside or inside the separator, which works only if the title is split after
  // joining. A title without a slash serves as both artist and album.
  const Row rows[] = {
      {"AC/DC / Back in Black", "AC/DC", "Back in Black"},
      {"AC/DC / Live / 1991", "AC/DC", "Live / 1991"},
      {"Artist  /  Album", "Artist", "Album"},
      {"Artist/Album", "Artist", "Album"},
      {"AC/DC/Back", "AC", "DC/Back"},
      {"Artist /Album", "Artist", "Album"},
      {"AC/DC / \nDTITLE=Powerage", "AC/DC", "Powerage"},
      {"AC/DC \nDTITLE=/ Powerage", "AC/DC", "Powerage"},
      {" Only One Name ", "Only One Name", "Only One Name"},
  };
  for (const Row& row : rows) {
    // A row may hold "\nDTITLE=" itself, which makes a second title line in the entry.
    CddbServer server({{"misc", disc.LowerID(), "DTITLE=" + row.dtitle + "\nTTITLE0=x\n"}});
    Point(server.Port());
    ASSERT_TRUE(TimedQuery()) << row.dtitle;
    EXPECT_EQ(client.Artist(), row.artist) << row.dtitle;
    EXPECT_EQ(client.Album(), row.album) << row.dtitle;
  }
}

TEST_F(FreeDBTest, InexactMatchesReadTheFirstListed) {
  // The server lists categories in order: folk before rock.
  CddbServer server({disc.Entry("rock", "Rock Artist"), disc.Entry("folk", "Folk Artist")});
  Point(server.Port());
  ASSERT_TRUE(TimedQuery());
  EXPECT_EQ(client.Artist(), "Folk Artist");
  Strings received = server.Received();
  // Only one read is sent, although two entries match.
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received[2], "cddb read folk " + disc.LowerID() + "\r\n");
}

TEST_F(FreeDBTest, AGreetingOf200IsAcceptedLike201) {
  CddbServer server({disc.Entry()}, {"--greeting", "200"});
  Point(server.Port());
  EXPECT_TRUE(TimedQuery());
}

// Every refusal ends the exchange at once, long before the watchdog.
TEST_F(FreeDBTest, RefusalsEndTheExchangeAtOnce) {
  struct Row {
    Strings options;
    bool entry;  // the database holds the disc
    std::vector<int32_t> steps;
    size_t commands;  // lines the server received
  };
  // Steps and commands go together: a refusal ends the exchange at its own step, so a refused
  // greeting gives 0 and 4 with nothing sent, and a refused read gives all five states after three
  // lines.
  const Row rows[] = {
      {{"--greeting", "432"}, true, {0, 4}, 0},
      {{"--greeting", "433"}, true, {0, 4}, 0},
      {{"--hello-reply", "431"}, true, {0, 1, 4}, 1},
      {{"--hello-reply", "402"}, true, {0, 1, 4}, 1},
      {{}, false, {0, 1, 2, 4}, 2},  // 202: no match
      {{"--query-reply", "403"}, true, {0, 1, 2, 4}, 2},
      {{"--query-reply", "409"}, true, {0, 1, 2, 4}, 2},
      {{"--read-reply", "401"}, true, {0, 1, 2, 3, 4}, 3},
      {{"--read-reply", "402"}, true, {0, 1, 2, 3, 4}, 3},
      {{"--read-reply", "403"}, true, {0, 1, 2, 3, 4}, 3},
      {{"--read-reply", "409"}, true, {0, 1, 2, 3, 4}, 3},
  };
  for (const Row& row : rows) {
    std::string name = row.options.empty() ? "no match" : row.options[0] + " " + row.options[1];
    std::vector<CddbServer::Entry> entries;
    if (row.entry) entries.push_back(disc.Entry());
    CddbServer server(entries, row.options);
    Point(server.Port());
    // Set after Point, which puts it back to one second. With five seconds allowed, an end within
    // one cannot come from the watchdog.
    client.TimeOut(5);
    // The log lives through all rows, so the states of the row before have to go.
    log.states.clear();
    double seconds = 0;
    EXPECT_FALSE(TimedQuery(&seconds)) << name;
    EXPECT_LT(seconds, 1.0) << name;
    EXPECT_EQ(log.Steps(), row.steps) << name;
    EXPECT_EQ(server.Received().size(), row.commands) << name;
  }
}

// Whatever the server does, the lookup ends within TimeOut and a second: with the entry
// when it came whole, else without.
TEST_F(FreeDBTest, MisbehavingServersEndWithinTheTimeOut) {
  struct Row {
    const char* mode;
    bool found;
  };
  // Only "split" delivers the entry whole, just in pieces, so it alone counts as found. An entry
  // that breaks off is treated as none, even if titles have already arrived.
  const Row rows[] = {
      {"silent", false},        {"close", false},         {"garbage", false},
      {"split", true},          {"no-terminator", false}, {"disconnect-entry", false},
      {"endless-entry", false}, {"endless-line", false},
  };
  for (const Row& row : rows) {
    CddbServer server({disc.Entry("rock", "Split Artist")},
                      {"--mode", row.mode, "--split-delay", "0.001"});
    Point(server.Port());
    double seconds = 0;
    EXPECT_EQ(TimedQuery(&seconds), row.found) << row.mode;
    EXPECT_LT(seconds, kTimeOut + 1.0) << row.mode;
    if (row.found) {
      EXPECT_EQ(client.Artist(), "Split Artist");
      EXPECT_EQ(client.Track(12), "Title 12");
    }
  }
}

// Query replies from a server scripted byte by byte: a read command is sent only for a
// reply that names a category word and an 8-digit hexadecimal disc ID.
TEST_F(FreeDBTest, QueryRepliesAreCheckedBeforeAReadIsBuiltFromThem) {
  struct Row {
    std::string reply;
    std::string read;  // the command expected; empty: none, the client closes
  };
  // The good rows show what is tolerated: either case of the ID, which is sent back as it came,
  // runs of spaces, and a line feed without carriage return. The bad ones have seven digits, a
  // ninth character, a letter that is not hexadecimal, or a category with a slash or semicolon.
  // Code 210 is a valid reply, but not to a query.
  const Row rows[] = {
      {"200 rock 0b016602 Artist / Title\r\n", "cddb read rock 0b016602"},
      {"200 rock 0B016602\r\n", "cddb read rock 0B016602"},
      {"200  newage   0b016602  spaced\n", "cddb read newage 0b016602"},
      {"211 close matches\r\nfolk 0b016602 A / B\r\nrock 0b016603 C / D\r\n.\r\n",
       "cddb read folk 0b016602"},
      {"200 rock\r\n", ""},
      {"200\r\n", ""},
      {"200 rock 0b01660\r\n", ""},
      {"200 rock 0b016602x T\r\n", ""},
      {"200 rock 0g016602 T\r\n", ""},
      {"200 ro/ck 0b016602 T\r\n", ""},
      {"200 rock;quit 0b016602 T\r\n", ""},
      {"211 close matches\r\n.\r\n", ""},
      {"211 close matches\r\nrock\r\n.\r\n", ""},
      {"211 close matches\r\nrock 0b01\r\n.\r\n", ""},
      {"210 rock 0b016602 wrong step\r\n", ""},
      {"202 No match\r\n", ""},
  };
  for (const Row& row : rows) {
    // Keeps this value when the client closes without sending a third line.
    std::string read = "(none)";
    LoopbackServer server([&](LoopbackServer::Connection& c) {
      c.Send("201 scripted ready\r\n");
      // An empty result means that the client has closed, and the script has no one left to talk
      // to.
      if (!c.ReadLine()) return;
      c.Send("200 hello\r\n");
      if (!c.ReadLine()) return;
      c.Send(row.reply);
      std::optional<std::string> line = c.ReadLine();
      if (!line) return;
      read = *line;
      c.Send("210 rock 0b016602 entry\r\nDTITLE=A / B\r\n.\r\n");
      c.ReadToEnd();
    });
    Point(server.Port());
    bool found = TimedQuery();
    // The script writes `read` while Query runs here, so it must have finished before `read` is
    // compared.
    server.Join();
    EXPECT_EQ(found, !row.read.empty()) << row.reply;
    EXPECT_EQ(read, row.read.empty() ? "(none)" : row.read) << row.reply;
  }
}

// Replies arrive in pieces anywhere; the client acts on a reply only once it is whole.
TEST_F(FreeDBTest, RepliesSplitAnywhereAreGatheredFirst) {
  std::string entry =
      "210 rock " + disc.LowerID() + " entry\r\nDTITLE=Piece / Meal\r\nTTITLE0=T\r\n.\r\n";
  LoopbackServer server([&](LoopbackServer::Connection& c) {
    // Sends one character at a time, 200 microseconds apart, so line ends and the closing dot are
    // cut as well.
    auto trickle = [&](const std::string& text) {
      for (char ch : text) {
        c.Send(std::string(1, ch));
        g_usleep(200);
      }
    };
    trickle("201 ready\r\n");
    if (!c.ReadLine()) return;
    trickle("200 hello\r\n");
    if (!c.ReadLine()) return;
    trickle("211 matches\r\nrock " + disc.LowerID() + " x\r\n.\r\n");
    if (!c.ReadLine()) return;
    trickle(entry);
    c.ReadToEnd();
  });
  Point(server.Port());
  ASSERT_TRUE(TimedQuery());
  server.Join();
  EXPECT_EQ(client.Artist(), "Piece");
  EXPECT_EQ(client.Track(1), "T");
  // Equal byte for byte, so gathering the pieces neither loses nor repeats any.
  EXPECT_EQ(client.AllData(), entry);
  // One Status for each reply before the entry, however many pieces it came in.
  EXPECT_EQ(std::vector<int32_t>(log.states.begin(), log.states.begin() + 3),
            (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(log.states.back(), 4);
}

TEST_F(FreeDBTest, ServerTextBeyondTheCapEndsTheLookup) {
  LoopbackServer server([&](LoopbackServer::Connection& c) {
    c.Send("201 ready\r\n");
    if (!c.ReadLine()) return;
    c.Send("200 hello\r\n");
    if (!c.ReadLine()) return;
    c.Send("200 rock " + disc.LowerID() + " x\r\n");
    if (!c.ReadLine()) return;
    // A well-formed entry, only far too long.
    std::string line = "EXTD=" + std::string(1000, 'x') + "\r\n";
    c.Send("210 rock " + disc.LowerID() + " entry\r\n");
    // Each line has 1007 bytes, and the loop goes on until their sum exceeds the cap. A failed
    // send means that the client has already hung up, which is the expected way out.
    for (size_t sent = 0; sent <= clsFreeDB::kMaxReplyBytes; sent += line.size())
      if (!c.Send(line)) return;
    c.Send(".\r\n");
  });
  Point(server.Port());
  client.TimeOut(5);
  double seconds = 0;
  EXPECT_FALSE(TimedQuery(&seconds));
  // The time limit is five seconds, so an end before four shows that the size stopped the lookup.
  EXPECT_LT(seconds, 4.0);
  server.Stop();
}

TEST_F(FreeDBTest, CloseSocetEndsARunningExchange) {
  CddbServer server({disc.Entry()}, {"--mode", "no-terminator"});
  Point(server.Port());
  client.TimeOut(5);
  log.onStatus = [&](int32_t state) {
    // Closes from inside the status call for the arriving entry. The lookup fails without waiting
    // for the time limit, yet state 4 is still reported.
    if (state == clsFreeDB::STATE_READ) client.CloseSocet();
  };
  double seconds = 0;
  EXPECT_FALSE(TimedQuery(&seconds));
  EXPECT_LT(seconds, 1.0);
  EXPECT_EQ(log.Steps(), (std::vector<int32_t>{0, 1, 2, 3, 4}));
}

TEST_F(FreeDBTest, CloseSocetAfterTheEntryCameWholeKeepsIt) {
  CddbServer server({disc.Entry()});
  Point(server.Port());
  log.onStatus = [&](int32_t state) {
    // By the last state the entry is complete, so closing then must not turn a found disc into a
    // failure.
    if (state == clsFreeDB::STATE_FINISHED) client.CloseSocet();
  };
  EXPECT_TRUE(TimedQuery());
}

TEST_F(FreeDBTest, CloseSocetWhileTheNameIsResolvedEndsTheLookup) {
  CddbServer server({disc.Entry()});
  Point(server.Port());
  // A name has to be resolved before connecting, which the numeric address from Point would skip.
  client.CDDB_SERVER = "localhost";
  // Runs in the first turn of the wait, before the name has come back.
  GSource* idle = g_idle_source_new();
  g_source_set_callback(
      idle,
      [](gpointer data) {
        // The client comes in through the data pointer, since a lambda used as a C callback cannot
        // capture. Returning G_SOURCE_REMOVE makes the source run once.
        static_cast<clsFreeDB*>(data)->CloseSocet();
        return G_SOURCE_REMOVE;
      },
      &client, nullptr);
  // Attached to the fixture's context because that is the loop Query serves while it waits.
  g_source_attach(idle, context.Native());
  // The context holds its own reference after the attach, so this one can be given up.
  g_source_unref(idle);
  double seconds = 0;
  EXPECT_FALSE(TimedQuery(&seconds));
  EXPECT_LT(seconds, 1.0);
}

TEST_F(FreeDBTest, ARefusedConnectionFailsAtOnce) {
  uint16_t port;
  {
    // The server exists just long enough to get a free port. Once it is gone nothing listens
    // there, and a connection is refused.
    LoopbackServer closed([](LoopbackServer::Connection&) {}, 0);
    port = closed.Port();
  }
  Point(port);
  client.TimeOut(5);
  double seconds = 0;
  EXPECT_FALSE(TimedQuery(&seconds));
  EXPECT_LT(seconds, 1.0);
}

TEST_F(FreeDBTest, AQueryFromInsideAQueryIsRefused) {
  CddbServer server({disc.Entry()});
  Point(server.Port());
  std::vector<bool> inner;
  // The inner calls come from inside the running Query. They must return false at once and leave
  // the outer exchange and its result alone.
  log.onStatus = [&](int32_t) { inner.push_back(client.Query()); };
  EXPECT_TRUE(TimedQuery());
  EXPECT_EQ(client.Tracks(), 12);
  EXPECT_FALSE(inner.empty());
  for (bool found : inner) EXPECT_FALSE(found);
  EXPECT_EQ(server.Received().size(), 3u) << "one exchange only";
}

// The table of contents is read once: a disc taken out during the exchange changes
// nothing of the lookup's result.
TEST_F(FreeDBTest, TheDiscReadAtTheStartIsTheOneParsed) {
  CddbServer server({disc.Entry()});
  Point(server.Port());
  log.onStatus = [&](int32_t state) {
    // The greeting is the first state, so the disc is gone before the query is even sent. The
    // twelve tracks can then come only from the table read at the start.
    if (state == clsFreeDB::STATE_GREETING) disc.Eject();
  };
  ASSERT_TRUE(TimedQuery());
  EXPECT_EQ(client.Tracks(), 12);
  EXPECT_EQ(client.Track(12), "Title 12");
  // CDDBID reads the drive anew, unlike the results kept from the lookup.
  EXPECT_EQ(client.CDDBID(), "00000000") << "the drive is empty now";
}

// The greeting's words go into the hello as they are: one that is not a word (a space
// shifts the words, a line end adds a command) fails the lookup before it connects.
TEST_F(FreeDBTest, AGreetingWordThatIsNoWordSendsNothing) {
  CddbServer server({disc.Entry()});
  // Pointers to members let one loop spoil each of the four words in turn.
  std::string clsFreeDB::*const fields[] = {&clsFreeDB::CDDB_USER, &clsFreeDB::CDDB_HOST,
                                            &clsFreeDB::CDDB_CLIENT, &clsFreeDB::CDDB_VERSION};
  for (std::string clsFreeDB::*field : fields)
    for (const char* bad : {"", "John Smith", "me\r\nquit", "del\x7F"}) {
      // Restores all four words each time, so exactly one of them is bad.
      Point(server.Port());
      client.*field = bad;
      EXPECT_FALSE(TimedQuery()) << bad;
      EXPECT_EQ(client.Failure(),
                "the greeting's user, host, client and version must each be one word");
    }
  // No state at all, not even the greeting's, so the client did not connect in any of the sixteen
  // rounds.
  EXPECT_TRUE(log.states.empty());
  EXPECT_TRUE(server.Received().empty());
}

TEST_F(FreeDBTest, AnEmptyDriveSendsNothing) {
  CddbServer server({disc.Entry()});
  Point(server.Port());
  // There are two ways to have no disc: no drive chosen here, and below a chosen drive whose disc
  // was ejected. Point sets the drive ID again for the second.
  client.DriveID("");
  EXPECT_FALSE(TimedQuery());
  disc.Eject();
  Point(server.Port());
  EXPECT_FALSE(TimedQuery());
  EXPECT_TRUE(log.states.empty());
  EXPECT_TRUE(server.Received().empty());
}

TEST_F(FreeDBTest, TheDiscIDOfTheDrive) {
  // Point is not called in this test, so the drive has to be set here.
  client.DriveID(disc.DriveID());
  EXPECT_EQ(client.CDDBID(), disc.DiscID());
  client.DriveID("");
  EXPECT_EQ(client.CDDBID(), "00000000");
}

TEST_F(FreeDBTest, TimeOutTakesWholeSecondsThatFitInMilliseconds) {
  // The client starts with a limit of eight seconds.
  EXPECT_EQ(client.TimeOut(), 8);
  client.TimeOut(1);
  EXPECT_EQ(client.TimeOut(), 1);
  client.TimeOut(INT32_MAX / 1000);
  EXPECT_EQ(client.TimeOut(), 2147483);
  // The limit is kept in milliseconds: one second more than INT32_MAX / 1000 gives 2147484000,
  // which no longer fits in 32 bits.
  for (int32_t bad : {0, -1, INT32_MIN, INT32_MAX / 1000 + 1, INT32_MAX}) {
    Error e = testutil::Raised([&] { client.TimeOut(bad); });
    EXPECT_EQ(e.Number(), clsFreeDB::ERR_INVALID_PROPERTY) << bad;
    EXPECT_NE(e.Text().find("TimeOut"), std::string::npos) << e.Text();
    // A refused value must leave the last good one in force.
    EXPECT_EQ(client.TimeOut(), 2147483) << "unchanged";
  }
}

}  // namespace

}  // namespace corvane
