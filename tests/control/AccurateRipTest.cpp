// The AccurateRip database client: its records and verdicts, and its lookups against HTTP
// servers on loopback that answer in every shape, well and badly.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "control/mdlAccurateRip.h"
#include "corvane/cAccurateRip.h"
#include "fixtures/AccurateRipOracle.h"
#include "fixtures/ErrorCapture.h"
#include "fixtures/HttpFolderServer.h"
#include "fixtures/LoopbackServer.h"
#include "fixtures/OwnContext.h"
#include "fixtures/TestUtil.h"

namespace corvane {

namespace {

using Bytes = std::vector<uint8_t>;
using testutil::LoopbackServer;
using testutil::OracleEntry;

// A disc of three tracks, and its identity as the second implementation gives it.
const std::vector<int32_t> kStarts = {0, 15000, 32011};
constexpr int32_t kLeadout = 61234;

AccurateRipDiscID Disc() {
  return mdlAccurateRip::DiscID(kStarts, kLeadout);
}

// Gives the client's own identity to the oracle's database builder, so that the records it makes
// are this disc's. Whether that identity is right is checked separately, against the oracle's own
// calculation.
testutil::OracleDisc Oracle() {
  AccurateRipDiscID d = Disc();
  return {d.Id1, d.Id2, d.FreedbId, d.Path};
}

// Two pressings: the first of other rips, the second holding tracks 1 and 3 by their
// version 1 checksums and track 2 by its version 2 checksum.
Bytes TwoPressings() {
  // Each entry is a confidence, a checksum and the value read back as Frame450. A track's total
  // confidence is the sum over both pressings: 5 + 12 = 17 for track 1, 4 + 11 = 15 for track 2
  // and 3 + 9 = 12 for track 3.
  return testutil::OracleDatabase(
      3, Oracle(),
      {{{5, 0x11111111, 0xA1}, {4, 0x22222222, 0xA2}, {3, 0x33333333, 0xA3}},
       {{12, 0x0000AAAA, 0xB1}, {11, 0x0002BBBB, 0xB2}, {9, 0x000CCCCC, 0xB3}}});
}

TrackChecksums Sums(int32_t track, uint32_t v1, uint32_t v2) {
  TrackChecksums t;
  // Both flags are needed for a verdict: Verify raises ERR_ACCURATERIP_CHECKSUMS for a part of a
  // track and for sums that were never filled in.
  t.Valid = t.WholeTrack = true;
  t.Track = track;
  t.AccurateRipV1 = v1;
  t.AccurateRipV2 = v2;
  return t;
}

// Records the client's events as text: "Done" or "Error N text".
struct Events : cAccurateRipEvents {
  std::vector<std::string> got;
  // Runs inside LookupDone, after the event is recorded, so that a test can call the client from
  // within its own handler.
  std::function<void()> onDone;
  void LookupDone() override {
    got.push_back("Done");
    if (onDone) onDone();
  }
  void LookupError(int32_t number, const std::string& text) override {
    got.push_back("Error " + std::to_string(number) + " " + text);
  }
};

// The order of the members matters: they are destroyed in reverse, so the client goes before the
// events it reports to and before the context that serves it.
struct Client : ::testing::Test {
  testutil::OwnContext context;
  Events events;
  cAccurateRip client{&events};

  // Looks the disc up and serves the loop until the lookup ended; its event.
  std::string Lookup(const std::string& base) {
    client.BaseURL(base);
    client.Lookup(Disc());
    // Lookup returns before there is an outcome; the event comes only while the loop is served. A
    // test that looks up twice has to clear events.got in between, or the wait below ends at once
    // on the old entry.
    EXPECT_TRUE(client.Busy());
    context.ServeUntil([&] { return !events.got.empty(); });
    EXPECT_FALSE(client.Busy());
    // Without an event the result is "", which no test expects, instead of back() on an empty
    // vector.
    return events.got.empty() ? "" : events.got.back();
  }
};

// The request up to its empty line.
std::vector<std::string> Request(LoopbackServer::Connection& c) {
  // Item 0 is the request line and the headers follow. Reading also ends when the connection has
  // no further line, so the result may be empty.
  std::vector<std::string> lines;
  while (auto line = c.ReadLine()) {
    if (line->empty()) break;
    lines.push_back(*line);
  }
  return lines;
}

std::string Text(const Bytes& b) {
  return std::string(b.begin(), b.end());
}

// Each header in `headers` must bring its own CR LF, because the one added after them is the empty
// line that ends the head. With no headers, "" puts that empty line right after the status line.
std::string Answer(const std::string& status, const std::string& headers, const std::string& body) {
  return "HTTP/1.1 " + status + "\r\n" + headers + "\r\n" + body;
}

}  // namespace

TEST(AccurateRipRecords, DiscIdentityIsTheSecondImplementations) {
  testutil::OracleDisc theirs = testutil::OracleDiscId(kLeadout, kStarts);
  AccurateRipDiscID ours = Disc();
  EXPECT_EQ(ours.TrackCount, 3);
  EXPECT_EQ(ours.Id1, theirs.id1);
  EXPECT_EQ(ours.Id2, theirs.id2);
  EXPECT_EQ(ours.FreedbId, theirs.freedb);
  EXPECT_EQ(ours.Path, theirs.path);
  // id1 = 0 + 15000 + 32011 + 61234 = 108245 = 0x1a6d5: folders 5, d, 6.
  EXPECT_EQ(ours.Path.substr(0, 24), "/5/d/6/dBAR-003-0001a6d5");
}

// Two pressings, one holding the rip: accurate with that pressing's confidence, against
// version 1 or version 2; another checksum is a mismatch; no records, not in the database.
TEST(AccurateRipRecords, TwoPressingsOneMatching) {
  // No events object is needed here: Load and Verify work on bytes already in memory, without a
  // loop.
  cAccurateRip client;
  client.Load(Disc(), TwoPressings());
  ASSERT_EQ(client.Pressings().size(), 2u);
  // Pressings keep the order of the file, so index 1 is the second record. Tracks is counted from
  // 0 as well: Tracks[1] below is track 2.
  const AccurateRipPressing& second = client.Pressings()[1];
  EXPECT_EQ(second.TrackCount, 3);
  EXPECT_EQ(second.Id1, Disc().Id1);
  EXPECT_EQ(second.Id2, Disc().Id2);
  EXPECT_EQ(second.FreedbId, Disc().FreedbId);
  EXPECT_EQ(second.Tracks[1].Confidence, 11);
  EXPECT_EQ(second.Tracks[1].Checksum, 0x0002BBBBu);
  EXPECT_EQ(second.Tracks[1].Frame450, 0xB2u);

  struct Row {
    int32_t track;
    uint32_t v1, v2;
    eAccurateRipResult result;
    int32_t v1Confidence, v2Confidence, total, pressing;
  };
  // The third row has the same value for both versions, so both confidences are 9. The fourth
  // matches the first pressing, index 0, by its version 1 checksum. The last offers the checksums
  // of tracks 1 and 3 for track 2: they are in the file, but a checksum counts only for its own
  // track, so no pressing is named and the index is -1.
  const Row rows[] = {
      {1, 0x0000AAAA, 0x12345678, ACCURATERIP_ACCURATE, 12, 0, 17, 1},
      {2, 0x87654321, 0x0002BBBB, ACCURATERIP_ACCURATE, 0, 11, 15, 1},
      {3, 0x000CCCCC, 0x000CCCCC, ACCURATERIP_ACCURATE, 9, 9, 12, 1},
      {3, 0x33333333, 0x0000AAAA, ACCURATERIP_ACCURATE, 3, 0, 12, 0},
      {2, 0x0000AAAA, 0x000CCCCC, ACCURATERIP_MISMATCH, 0, 0, 15, -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.track);
    AccurateRipVerdict v = client.Verify(Sums(r.track, r.v1, r.v2));
    EXPECT_EQ(v.Result, r.result);
    EXPECT_EQ(v.ConfidenceV1, r.v1Confidence);
    EXPECT_EQ(v.ConfidenceV2, r.v2Confidence);
    // The larger of the two, not their sum: 9 for the third row, not 18.
    EXPECT_EQ(v.Confidence, std::max(r.v1Confidence, r.v2Confidence));
    EXPECT_EQ(v.TotalConfidence, r.total);
    EXPECT_EQ(v.Pressing, r.pressing);
  }
  // An empty file is a good answer that holds no pressings, so Verify gives a verdict here instead
  // of raising.
  client.Load(Disc(), {});
  EXPECT_TRUE(client.Pressings().empty());
  EXPECT_EQ(client.Verify(Sums(1, 0x0000AAAA, 0)).Result, ACCURATERIP_NOT_IN_DATABASE);
}

// Files that are not the disc's records are refused with what is wrong, and leave no records.
TEST(AccurateRipRecords, DamagedFilesAreRefusedWithWhatIsWrong) {
  Bytes good = TwoPressings();  // 2 x (13 + 3 x 9) = 80 bytes
  ASSERT_EQ(good.size(), 80u);
  Bytes otherDisc = good;
  // A record begins with its track count in byte 0, then Id1 with its low byte first. Flipping the
  // lowest bit of byte 1 turns 0001a6d5 into 0001a6d4.
  otherDisc[1] ^= 1;
  Bytes otherCount = good;
  // Each record takes 40 bytes, so offset 40 is the track count of the second one.
  otherCount[40] = 4;
  Bytes longer = good;
  longer.push_back(3);
  std::string page = "<html><body>404 Not Found</body></html>";
  struct Row {
    const char* name;
    Bytes file;
    int32_t number;
    std::string text;
  };
  const std::string damaged = "The AccurateRip database file is damaged: ";
  // The numbers in the texts follow from the 40-byte records. Cut at 47, the second record has 47
  // - 40 = 7 bytes of its 13-byte header; without the last byte it has 39 of 40; with one byte
  // added, a third record begins and has 1. The web page is read as a record too: its first
  // character, '<', is 60 and is taken for the track count.
  const Row rows[] = {
      {"cut in a header", Bytes(good.begin(), good.begin() + 47), ERR_ACCURATERIP_FILE,
       damaged + "record 2 is cut short after 7 bytes"},
      {"cut in the tracks", Bytes(good.begin(), good.end() - 1), ERR_ACCURATERIP_FILE,
       damaged + "record 2 is cut short: 40 bytes are needed, 39 are there"},
      {"a byte more", longer, ERR_ACCURATERIP_FILE,
       damaged + "record 3 is cut short after 1 bytes"},
      {"another disc", otherDisc, ERR_ACCURATERIP_FILE,
       damaged + "record 1 is not of this disc (3 tracks, IDs 0001a6d4 " +
           [] {
             // Only Id1 was changed in that file, so the other two IDs in the message are still
             // the disc's.
             char t[40];
             std::snprintf(t, sizeof t, "%08x %08x", Disc().Id2, Disc().FreedbId);
             return std::string(t);
           }()},
      {"another track count", otherCount, ERR_ACCURATERIP_FILE,
       damaged + "record 2 is not of this disc (4 tracks"},
      {"a web page", Bytes(page.begin(), page.end()), ERR_ACCURATERIP_FILE,
       damaged + "record 1 is not of this disc (60 tracks"},
      {"too large", Bytes(cAccurateRip::kMaxFileBytes + 1, 3), ERR_ACCURATERIP_TOO_LARGE,
       "The AccurateRip database file is too large (over 1048576 bytes)"},
  };
  cAccurateRip client;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Good records are loaded before each bad file, so that the empty list afterwards shows that a
    // failed Load also drops what was there.
    client.Load(Disc(), good);
    std::string text;
    EXPECT_EQ(testutil::RaisedNumber([&] { client.Load(Disc(), r.file); }, &text), r.number);
    // Compared only over the length of the expected text, as some rows leave out the end of the
    // message.
    EXPECT_EQ(text.substr(0, r.text.size()), r.text);
    EXPECT_TRUE(client.Pressings().empty());
    // After a refused file the client is as if nothing had been looked up; it must not claim that
    // the disc is missing from the database.
    EXPECT_EQ(testutil::RaisedNumber([&] { client.Verify(Sums(1, 0, 0)); }),
              ERR_ACCURATERIP_NOT_LOOKED_UP);
  }
}

TEST(AccurateRipRecords, VerifyJudgesOnlyWholeTracksOfTheDisc) {
  cAccurateRip client;
  EXPECT_EQ(testutil::RaisedNumber([&] { client.Verify(Sums(1, 0, 0)); }),
            ERR_ACCURATERIP_NOT_LOOKED_UP);
  client.Load(Disc(), TwoPressings());
  // The checksum itself is one the database holds: it is refused only because it does not cover
  // the whole track.
  TrackChecksums range = Sums(1, 0x0000AAAA, 0);
  range.WholeTrack = false;
  TrackChecksums none;
  none.Track = 1;
  // Tracks are counted from 1, so 0 and 4 are the nearest numbers outside a disc of three.
  for (int32_t track : {0, 4})
    EXPECT_EQ(testutil::RaisedNumber([&] { client.Verify(Sums(track, 0, 0)); }), ERR_NO_SUCH_TRACK);
  EXPECT_EQ(testutil::RaisedNumber([&] { client.Verify(range); }), ERR_ACCURATERIP_CHECKSUMS);
  EXPECT_EQ(testutil::RaisedNumber([&] { client.Verify(none); }), ERR_ACCURATERIP_CHECKSUMS);
}

// The file is fetched from the disc's path below the base address, with a Host header.
TEST_F(Client, LookupFetchesTheDiscsFileBelowTheBaseAddress) {
  std::vector<std::string> request;
  Bytes file = TwoPressings();
  LoopbackServer server([&](LoopbackServer::Connection& c) {
    request = Request(c);
    c.Send(Answer("200 OK", "Content-Length: " + std::to_string(file.size()) + "\r\n", Text(file)));
  });
  std::string base = "http://127.0.0.1:" + std::to_string(server.Port()) + "/accuraterip/";
  EXPECT_EQ(Lookup(base), "Done");
  // The handler fills `request`, so it has to be over before the test reads it.
  server.Join();
  // The final slash of the base is dropped, since the disc's path begins with one and the request
  // would otherwise have two in a row.
  EXPECT_EQ(client.BaseURL(), base.substr(0, base.size() - 1));
  ASSERT_FALSE(request.empty());
  EXPECT_EQ(request[0], "GET /accuraterip" + Disc().Path + " HTTP/1.1");
  // The port is part of the Host header because it is not HTTP's default port.
  EXPECT_TRUE(std::find(request.begin(), request.end(),
                        "Host: 127.0.0.1:" + std::to_string(server.Port())) != request.end());
  EXPECT_EQ(client.Pressings().size(), 2u);
  EXPECT_EQ(client.Verify(Sums(1, 0x0000AAAA, 0)).Confidence, 12);
}

// Every shape an answer can take, good and bad: each ends in LookupDone with the records
// or in LookupError saying what went wrong; none hangs or crashes.
TEST_F(Client, AnswersOfEveryShape) {
  const std::string file = Text(TwoPressings());
  const std::string reach = "Error 130 Could not reach the AccurateRip database: ";
  const std::string damaged = "Error 132 The AccurateRip database file is damaged: ";
  const std::string large =
      "Error 133 The AccurateRip database file is too large (over 1048576 bytes)";
  // Sends as much as the client takes, in 64 KiB pieces, until it hangs up.
  auto flood = [](LoopbackServer::Connection& c, const std::string& piece) {
    // At most 64 pieces of about 64 KiB, some 4 MiB: well over the limit of 1 MiB, and yet an end
    // if the client keeps reading.
    for (int i = 0; i < 64 && c.Send(piece); ++i) {
    }
  };
  struct Row {
    const char* name;
    std::function<void(LoopbackServer::Connection&)> serve;
    std::string event;
    size_t pressings;
  };
  // For the web page sent as an answer, the expected IDs are its own letters read low byte first:
  // the four bytes after '<' are "html", which gives 6c6d7468.
  const std::vector<Row> rows = {
      {"chunked, in small pieces",
       [&](auto& c) {
         c.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
         // The 80 bytes make eleven chunks of 7 and one of 3. Each is its size in hex, the data
         // and a CR LF; the chunk of size 0 ends the body.
         for (size_t at = 0; at < file.size(); at += 7) {
           std::string piece = file.substr(at, 7);
           char size[16];
           std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
           c.Send(size + piece + "\r\n");
         }
         c.Send("0\r\n\r\n");
       },
       "Done", 2},
      {"to the end of the connection", [&](auto& c) { c.Send(Answer("200 OK", "", file)); }, "Done",
       2},
      {"an interim answer first",
       [&](auto& c) {
         // Both answers go out in one piece, so the client may have the final one in hand already
         // when it skips the interim one.
         c.Send("HTTP/1.1 100 Continue\r\n\r\n" +
                Answer("200 OK", "Content-Length: " + std::to_string(file.size()) + "\r\n", file));
       },
       "Done", 2},
      {"not in the database", [&](auto& c) { c.Send(Answer("404 Not Found", "", "no such file")); },
       "Done", 0},
      {"a server error",
       [&](auto& c) { c.Send(Answer("500 Internal Server Error", "Content-Length: 0\r\n", "")); },
       "Error 131 The AccurateRip database answered HTTP 500 Internal Server Error", 0},
      {"cut short",
       [&](auto& c) { c.Send(Answer("200 OK", "Content-Length: 1000\r\n", file.substr(0, 10))); },
       reach + "the server closed the connection after 10 of 1000 bytes", 0},
      {"cut inside a chunk",
       [&](auto& c) {
         // The chunk announces 0x50 = 80 bytes, of which 9 come.
         c.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n50\r\n" + file.substr(0, 9));
       },
       reach + "the server closed the connection inside a chunk of the answer", 0},
      {"a malformed chunk",
       [&](auto& c) { c.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"); },
       reach + "a chunk of the answer is malformed", 0},
      {"no answer", [](auto&) {}, reach + "the server closed the connection without an answer", 0},
      {"not HTTP", [](auto& c) { c.Send("SSH-2.0-OpenSSH_9.2\r\n\r\n"); },
       reach + "the server's answer is not HTTP", 0},
      {"a header without end", [&](auto& c) { flood(c, "X-Fill: " + std::string(65528, 'x')); },
       reach + "the answer's header is too long", 0},
      {"too large by its length",
       [](auto& c) { c.Send(Answer("200 OK", "Content-Length: 1048577\r\n", "")); }, large, 0},
      {"too large to the end",
       [&](auto& c) {
         // With no length given, the excess shows only as the bytes arrive: 16 pieces of 65536 are
         // exactly the limit, and the next one goes over it.
         c.Send("HTTP/1.1 200 OK\r\n\r\n");
         flood(c, std::string(65536, 'x'));
       },
       large, 0},
      {"too large in chunks",
       [&](auto& c) {
         c.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
         // ffff is 65535, so 16 chunks make 1048560 bytes, still within the limit. No single chunk
         // is too large; their sum has to be watched.
         flood(c, "ffff\r\n" + std::string(65535, 'x') + "\r\n");
       },
       large, 0},
      {"a web page", [](auto& c) { c.Send(Answer("200 OK", "", "<html>Welcome</html>")); },
       damaged + "record 1 is not of this disc (60 tracks, IDs 6c6d7468 6c65573e 656d6f63; the "
                 "disc has 3 tracks, IDs 0001a6d5",
       0},
      {"a file cut short", [&](auto& c) { c.Send(Answer("200 OK", "", file.substr(0, 79))); },
       damaged + "record 2 is cut short: 40 bytes are needed, 39 are there", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // One client serves all rows, so a row that expects 0 pressings after one with 2 also shows
    // that the old records are gone.
    events.got.clear();
    LoopbackServer server([&](LoopbackServer::Connection& c) {
      // The request is read even where it does not matter: closing a connection with unread input
      // can reset it, and the client could then lose the answer.
      Request(c);
      row.serve(c);
    });
    std::string event = Lookup("http://127.0.0.1:" + std::to_string(server.Port()));
    EXPECT_EQ(event.substr(0, row.event.size()), row.event);
    EXPECT_EQ(client.Pressings().size(), row.pressings);
    server.Stop();
  }
  // The last lookup failed: there is nothing to judge by.
  EXPECT_EQ(testutil::RaisedNumber([&] { client.Verify(Sums(1, 0x0000AAAA, 0)); }),
            ERR_ACCURATERIP_NOT_LOOKED_UP);
}

// Redirections are followed (relative ones too); a chain without end is not.
TEST_F(Client, RedirectionsAreFollowed) {
  const std::string file = Text(TwoPressings());
  int served = 0;
  LoopbackServer server(
      [&](LoopbackServer::Connection& c) {
        auto request = Request(c);
        // The Location has no host and so refers to the server that sent it. The second request
        // gets the file only under the new path; any other gets an empty body, which would also
        // end in "Done" but without the two pressings checked below.
        if (++served == 1)
          c.Send(Answer("302 Found", "Location: /mirror/file.bin\r\nContent-Length: 0\r\n", ""));
        else
          c.Send(Answer("200 OK", "", request[0] == "GET /mirror/file.bin HTTP/1.1" ? file : ""));
      },
      2);
  EXPECT_EQ(Lookup("http://127.0.0.1:" + std::to_string(server.Port())), "Done");
  EXPECT_EQ(client.Pressings().size(), 2u);
  server.Join();

  events.got.clear();
  LoopbackServer loop(
      [&](LoopbackServer::Connection& c) {
        Request(c);
        // Each answer points to the same path again, so only the client's own limit on
        // redirections ends the lookup.
        c.Send(Answer("301 Moved Permanently", "Location: /again\r\n", ""));
      },
      6);
  EXPECT_EQ(Lookup("http://127.0.0.1:" + std::to_string(loop.Port())),
            "Error 130 Could not reach the AccurateRip database: the server redirects without end");
}

TEST_F(Client, AnUnreachableOrSilentDatabaseIsAnError) {
  // A port nobody listens on: bound, then let go.
  int s = socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, which lets the kernel choose a free one; getsockname then writes the chosen
  // port into `a`. It has to be asked before the socket is closed.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  close(s);
  std::string event = Lookup("http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)));
  EXPECT_EQ(event.rfind("Error 130 Could not reach the AccurateRip database: ", 0), 0u) << event;
  EXPECT_NE(event.find("refused"), std::string::npos) << event;

  // A server that never answers: the wait ends after the time-out.
  events.got.clear();
  client.TimeoutSeconds(1);
  LoopbackServer silent([](LoopbackServer::Connection& c) {
    Request(c);
    // Keeps the connection open without a word until the client hangs up. If the handler returned
    // at once, the lookup would end with a closed connection instead of the time-out.
    c.ReadToEnd();
  });
  event = Lookup("http://127.0.0.1:" + std::to_string(silent.Port()));
  EXPECT_EQ(event.rfind("Error 130 Could not reach the AccurateRip database: ", 0), 0u) << event;
  EXPECT_NE(event.find("timed out"), std::string::npos) << event;
}

// One lookup at a time; Cancel and the object's end drop a lookup without an event; a
// handler may start the next lookup.
TEST_F(Client, LookupRules) {
  const std::string file = Text(TwoPressings());
  client.BaseURL("ftp://127.0.0.1/db");
  // The address is accepted when it is set and refused when it is used. The refusal comes before
  // the lookup begins, so the client is not busy afterwards.
  EXPECT_EQ(testutil::RaisedNumber([&] { client.Lookup(Disc()); }), ERR_ACCURATERIP_URL);
  EXPECT_FALSE(client.Busy());
  EXPECT_EQ(cAccurateRip().BaseURL(), "http://www.accuraterip.com/accuraterip");

  // A server that holds each request unanswered until the client hangs up, and says when
  // it has the request and when the client has gone.
  std::atomic<int> asked{0}, hungUp{0};
  auto tell = [&](std::atomic<int>& count) {
    // The count goes up before the wakeup: the loop checks its condition once it is awake, and
    // with the old count it could go back to sleep with nothing left to wake it.
    ++count;
    g_main_context_wakeup(context.Native());
  };
  LoopbackServer holding(
      [&](LoopbackServer::Connection& c) {
        Request(c);
        tell(asked);
        c.ReadToEnd();
        tell(hungUp);
      },
      2);
  client.BaseURL("http://127.0.0.1:" + std::to_string(holding.Port()));
  client.Lookup(Disc());
  // The refused call leaves the first lookup alone: its request still reaches the server.
  EXPECT_EQ(testutil::RaisedNumber([&] { client.Lookup(Disc()); }), ERR_ACCURATERIP_BUSY);
  // Cancel is called only once the request has arrived, so that there is an open connection to let
  // go.
  context.ServeUntil([&] { return asked == 1; });
  client.Cancel();
  EXPECT_FALSE(client.Busy());
  // The connection is let go, and nothing reaches the host.
  context.ServeUntil([&] { return hungUp == 1; });
  // Runs whatever is still due in the loop without waiting for more, so that a late event would be
  // recorded before the check.
  while (g_main_context_iteration(context.Native(), FALSE)) {
  }
  EXPECT_TRUE(events.got.empty());
  {
    // The block's end destroys this client in the middle of its lookup. The counters run on from
    // the cancelled one, hence 2 here and below.
    cAccurateRip gone(&events);
    gone.BaseURL(client.BaseURL());
    gone.Lookup(Disc());
    context.ServeUntil([&] { return asked == 2; });
  }
  context.ServeUntil([&] { return hungUp == 2; });
  while (g_main_context_iteration(context.Native(), FALSE)) {
  }
  EXPECT_TRUE(events.got.empty());

  // The next lookup from the handler of the last one's end.
  LoopbackServer server(
      [&](LoopbackServer::Connection& c) {
        Request(c);
        c.Send(Answer("200 OK", "", file));
      },
      2);
  client.BaseURL("http://127.0.0.1:" + std::to_string(server.Port()));
  int lookups = 0;
  events.onDone = [&] {
    // Only the first event starts another lookup, or the chain would never end. The client must
    // already be idle when it calls the handler: otherwise this call would raise
    // ERR_ACCURATERIP_BUSY.
    if (++lookups == 1) client.Lookup(Disc());
  };
  client.Lookup(Disc());
  context.ServeUntil([&] { return events.got.size() == 2; });
  EXPECT_EQ(events.got, (std::vector<std::string>{"Done", "Done"}));
  EXPECT_EQ(client.Pressings().size(), 2u);
  EXPECT_EQ(server.Accepted(), 2);
}

// Python's own HTTP server, serving the database's folders from disk.
TEST_F(Client, AFolderServedByAnotherHttpServer) {
  testutil::TempDir dir;
  // Joined as strings because the disc's path begins with a slash: the path operator / would take
  // it as absolute and drop the temporary directory.
  std::filesystem::path file = dir.Path() + "/accuraterip" + Disc().Path;
  std::filesystem::create_directories(file.parent_path());
  testutil::WriteFile(file.string(), TwoPressings());
  testutil::HttpFolderServer server(dir.Path());
  ASSERT_NE(server.Port(), 0);
  EXPECT_EQ(Lookup(server.Url() + "/accuraterip"), "Done");
  EXPECT_EQ(client.Pressings().size(), 2u);
  events.got.clear();
  // Another disc is not there.
  client.BaseURL(server.Url() + "/elsewhere");
  client.Lookup(Disc());
  context.ServeUntil([&] { return !events.got.empty(); });
  // A file the server does not have is an answer, not an error. The two pressings of the lookup
  // before are gone, so the verdict is that the disc is not in the database.
  EXPECT_EQ(events.got, std::vector<std::string>{"Done"});
  EXPECT_EQ(client.Verify(Sums(2, 1, 2)).Result, ACCURATERIP_NOT_IN_DATABASE);
}

}  // namespace corvane
