/*
 * Runs CSocket against real loopback sockets and compares the events a SocketClient writes down,
 * as text, with the expected ones. A test usually starts a connection, turns the fixture's loop
 * with ServeUntil until a condition holds, then checks events, data and state. The peer is mostly
 * a LoopbackServer working on its own thread, so what that thread writes is read only after Join
 * or after the loop has seen its effect. In the expected strings @7 stands with a connected
 * socket, @8 with a closing one, @9 with an error and @0 with a closed one. Failures of the system
 * are made by replacing entries of platform::NetCalls().
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <future>
#include <mutex>
#include <thread>

#include "fixtures/ErrorCapture.h"
#include "fixtures/LoopbackServer.h"
#include "fixtures/OwnContext.h"
#include "lookup/CSocket.h"
#include "platform/net/NetSyscalls.h"
#include "tests/lookup/SocketClient.h"

namespace corvane {

namespace {

using testutil::LoopbackServer;
using testutil::OwnContext;
using testutil::SocketClient;
using Strings = std::vector<std::string>;

// A loopback port nobody listens on.
uint16_t RefusingPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0 in the zeroed address, so bind picks a free one, which getsockname then
  // tells.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  // The socket is closed by now and never listened, so a connect to this port is refused. The port
  // is in network byte order until it is turned here.
  return ntohs(address.sin_port);
}

// Lets a server thread wait for the test.
class Gate {
 public:
  void Open() {
    // A test may open the gate itself and its Opener opens it again at the end. A second set_value
    // would throw, so only the first call reaches the promise.
    std::call_once(once_, [this] { promise_.set_value(); });
  }
  // Returns at once when the gate is open already, so it does not matter which thread comes first.
  void Wait() { future_.wait(); }
  // Opens the gate when it goes: made after the server, it goes first, so that a test that
  // ends early does not leave the server waiting while it is stopped.
  struct Opener {
    // Held by reference: the gate must outlive the Opener. The gate of the fixture does, as the
    // fixture goes after the test body.
    Gate& gate;
    ~Opener() { gate.Open(); }
  };
  // The Opener is built directly in the caller's variable, so no temporary goes and opens the gate
  // early. The result must be kept: if dropped, it opens the gate on the spot.
  Opener OpensOnExit() { return Opener{*this}; }

 private:
  std::promise<void> promise_;
  // Must stay below promise_, since members are initialised in this order and the future is taken
  // from the promise.
  std::shared_future<void> future_ = promise_.get_future().share();
  std::once_flag once_;
};

struct SocketTest : ::testing::Test {
  // The call table is shared by the whole program. A replacement left in it would reach into the
  // next test, and its lambda may hold references to locals of a test that has ended.
  ~SocketTest() override { platform::NetCalls() = platform::RealNetCalls(); }
  Gate gate;
  OwnContext loop;
};

// A line-based exchange: a greeting, HELLO, QUIT; then the server waits for the client's
// end of the stream before it closes. Lines are written down on the server's thread.
struct LineExchange {
  static constexpr char kGreeting[] = "200 corvane test server ready\r\n";
  // Written by the server's thread: a test joins the server before it reads this or tail.
  Strings lines;
  std::string tail;
  // Declared last, so that lines and tail exist before the server can use them and are still there
  // while it is stopped.
  LoopbackServer server{[this](LoopbackServer::Connection& c) { Serve(c); }};

  void Serve(LoopbackServer::Connection& c) {
    c.Send(kGreeting);
    // An end of the stream without QUIT leaves the loop too, as ReadLine then gives no line.
    while (std::optional<std::string> line = c.ReadLine()) {
      lines.push_back(*line);
      if (line->rfind("HELLO ", 0) == 0) {
        // "HELLO " has six characters, so "HELLO corvane" is answered with "201 hello corvane" and
        // a line end, 19 bytes.
        c.Send("201 hello " + line->substr(6) + "\r\n");
      } else if (*line == "QUIT") {
        c.Send("221 bye\r\n");
        break;
      }
    }
    // Waiting here makes the client the side that closes first. Whatever it sent after QUIT lands
    // in tail, so an empty tail means a clean end.
    tail = c.ReadToEnd();
  }

  // Answers the server's replies as a client of the exchange does.
  static void Drive(SocketClient& client) {
    // Looks only at the first three characters of a chunk. That is enough because the server sends
    // its next reply only after the client has answered the last one, so two replies do not share
    // a chunk. The handler holds the client by reference.
    client.onData = [&client](const std::string& chunk) {
      if (chunk.rfind("200", 0) == 0)
        client.socket.SendData("HELLO corvane\r\n");
      else if (chunk.rfind("201", 0) == 0)
        client.socket.SendData("QUIT\r\n");
      else if (chunk.rfind("221", 0) == 0)
        client.socket.CloseSocket();
    };
  }
};

TEST_F(SocketTest, HoldsALineConversationThroughResolutionConnectSendReceiveAndClose) {
  LineExchange exchange;
  SocketClient client;
  LineExchange::Drive(client);
  Strings connectStates;
  // Notes the state at the moment of the system's connect and then passes the call on. The real
  // function is captured beforehand: looking it up in the table inside the lambda would find the
  // lambda itself and recurse.
  platform::NetCalls().connect = [&, real = platform::RealNetCalls().connect](
                                     int fd, const sockaddr* address, unsigned length) {
    connectStates.push_back(std::to_string(client.socket.State()));
    return real(fd, address, length);
  };

  client.socket.Connect("localhost", exchange.server.Port());
  // Connect returns while the name is still being looked up; the rest happens as the loop turns.
  EXPECT_EQ(client.socket.State(), CSocket::STATE_RESOLVING_HOST);
  ASSERT_TRUE(loop.ServeUntil([&] { return client.Ended(); }));
  // The server's thread has to be finished before its lines and tail are compared.
  exchange.server.Join();

  const std::string greeting = LineExchange::kGreeting;
  EXPECT_EQ(connectStates, Strings{"5"}) << "connected before the host was resolved";
  // The sizes count the line ends: "HELLO corvane" is 13 + 2 = 15 bytes sent, "QUIT" 4 + 2 = 6,
  // "221 bye" 7 + 2 = 9 received. The sends stand right behind the arrival they answer, because
  // the data handler makes them.
  EXPECT_EQ(client.events, (Strings{
                               "Connect @7",
                               "DataArrival " + std::to_string(greeting.size()) + " @7",
                               "SendProgress 15 0 @7",
                               "SendComplete @7",
                               "DataArrival 19 @7",
                               "SendProgress 6 0 @7",
                               "SendComplete @7",
                               "DataArrival 9 @7",
                               "Close @0",
                           }));
  EXPECT_EQ(client.received, greeting + "201 hello corvane\r\n221 bye\r\n");
  EXPECT_EQ(exchange.lines, (Strings{"HELLO corvane", "QUIT"}));
  EXPECT_EQ(exchange.tail, "") << "the client's close did not end the stream";
  // The names, addresses and local port are still told after the close; only the handle is gone.
  EXPECT_EQ(client.socket.RemoteHost(), "localhost");
  EXPECT_EQ(client.socket.RemoteHostIP(), "127.0.0.1");
  EXPECT_EQ(client.socket.LocalIP(), "127.0.0.1");
  EXPECT_EQ(client.socket.LocalHostName(), "localhost");
  EXPECT_NE(client.socket.LocalPort(), 0);
  EXPECT_EQ(client.socket.SocketHandle(), INVALID_SOCKET);
}

TEST_F(SocketTest, ADottedAddressIsConnectedWithoutResolution) {
  LineExchange exchange;
  SocketClient client;
  LineExchange::Drive(client);
  // The port is set beforehand and left out of Connect, which then has to use this one.
  client.socket.RemotePort(exchange.server.Port());
  client.socket.Connect("127.0.0.1");
  // With a dotted address the state skips resolving, and the remote address is known as soon as
  // Connect returns.
  EXPECT_EQ(client.socket.State(), CSocket::STATE_CONNECTING);
  EXPECT_EQ(client.socket.RemoteHostIP(), "127.0.0.1");
  ASSERT_TRUE(loop.ServeUntil([&] { return client.Ended(); }));
  EXPECT_EQ(client.events.front(), "Connect @7");
  EXPECT_EQ(client.events.back(), "Close @0");
  EXPECT_EQ(client.socket.RemoteHost(), "127.0.0.1");
}

// Each case must fail inside Connect itself: the error is thrown to the caller and also told as an
// event, without the loop being turned. 65536 and -1 lie just outside the range of a port.
TEST_F(SocketTest, AConnectThatCannotStartEndsInErrorWithoutASocket) {
  struct Case {
    std::string host;
    int32_t port;
    int32_t number;
    std::string text;
  };
  const Case cases[] = {
      {"", 80, 10049, "Cannot assign requested address."},
      {"127.0.0.1", 65536, 6, "Overflow"},
      {"127.0.0.1", -1, 6, "Overflow"},
      // No host has a name this long: the resolution cannot even start.
      {std::string(300, 'a'), 80, 10022, "Invalid argument."},
  };
  for (const Case& c : cases) {
    // Cut to 20 characters so that the name of 300 does not fill the message.
    SCOPED_TRACE(c.host.substr(0, 20) + ":" + std::to_string(c.port));
    // A new client for each case, so its events hold nothing from the case before.
    SocketClient client;
    corvane::Error e = testutil::Raised([&] { client.socket.Connect(c.host, c.port); });
    EXPECT_EQ(e.Number(), c.number);
    EXPECT_EQ(e.Text(), c.text);
    EXPECT_EQ(e.Source(), "CSocket.CSocket.Connect");
    EXPECT_EQ(client.socket.State(), CSocket::STATE_ERROR);
    EXPECT_EQ(client.socket.SocketHandle(), INVALID_SOCKET);
    EXPECT_EQ(client.events, Strings{"Error " + std::to_string(c.number) + " " + c.text + " @9"});
  }
}

TEST_F(SocketTest, ARefusedConnectionEndsInErrorAndTheNextConnectStartsAfresh) {
  SocketClient client;
  client.socket.Connect("127.0.0.1", RefusingPort());
  ASSERT_TRUE(loop.ServeUntil([&] { return client.Ended(); }));
  // Unlike an error found within Connect, a refusal comes later through the loop, so it is told by
  // the event alone.
  EXPECT_EQ(client.events, Strings{"Error 10061 Connection refused. @9"});
  EXPECT_EQ(client.errorSource, "");
  EXPECT_EQ(client.socket.SocketHandle(), INVALID_SOCKET) << "the failed socket was kept";

  LineExchange exchange;
  // The record of the first attempt is wiped, so that the wait and the checks below see only the
  // second one. The socket itself is deliberately the same.
  client.events.clear();
  client.failed = false;
  LineExchange::Drive(client);
  client.socket.Connect("127.0.0.1", exchange.server.Port());
  ASSERT_TRUE(loop.ServeUntil([&] { return client.Ended(); }));
  EXPECT_EQ(client.events.back(), "Close @0");
}

// The system's connect is made here after the lookup, not within the call to Connect, and must end
// in the same single event.
TEST_F(SocketTest, ARefusedConnectionAfterResolutionEndsInErrorToo) {
  SocketClient client;
  client.socket.Connect("localhost", RefusingPort());
  ASSERT_TRUE(loop.ServeUntil([&] { return client.Ended(); }));
  EXPECT_EQ(client.events, Strings{"Error 10061 Connection refused. @9"});
  EXPECT_EQ(client.socket.SocketHandle(), INVALID_SOCKET);
}

TEST_F(SocketTest, ANameThatDoesNotResolveEndsInError) {
  SocketClient client;
  // The top-level name "invalid" is reserved and never resolves.
  client.socket.Connect("no-such-host.invalid", 8880);
  EXPECT_EQ(client.socket.State(), CSocket::STATE_RESOLVING_HOST);
  ASSERT_TRUE(loop.ServeUntil([&] { return client.Ended(); }));
  EXPECT_EQ(client.events, Strings{"Error 11001 Host not found. @9"});
  // After an error the socket stays in the error state until CloseSocket brings it back to closed.
  client.socket.CloseSocket();
  EXPECT_EQ(client.socket.State(), CSocket::STATE_CLOSED);
  EXPECT_EQ(client.socket.SocketHandle(), INVALID_SOCKET);
}

TEST_F(SocketTest, OnDataArrivalTellsTheWholeBufferAndGetDataTakesFromIt) {
  // The server holds back its second ten bytes until it has read a line, so the two chunks cannot
  // arrive as one.
  LoopbackServer server([](LoopbackServer::Connection& c) {
    c.Send("0123456789");
    c.ReadLine();
    c.Send("abcdefghij");
    c.ReadToEnd();
  });
  SocketClient client;
  // Leaves the data in the socket's buffer instead of taking it on arrival, so that the buffer can
  // grow and be examined.
  client.takeData = false;
  client.socket.Connect("127.0.0.1", server.Port());
  // The first arrival asks for the second; nothing is taken in between.
  bool asked = false;
  ASSERT_TRUE(loop.ServeUntil([&] {
    // The condition is evaluated again and again while the loop turns; asked keeps the line from
    // being sent twice.
    if (!asked && client.socket.BytesReceived() == 10) {
      asked = true;
      client.socket.SendData("next\r\n");
    }
    return client.socket.BytesReceived() == 20;
  }));
  Strings arrived;
  for (const std::string& e : client.events)
    if (e.rfind("DataArrival", 0) == 0) arrived.push_back(e);
  // The second event tells 20, the whole buffer, and not the 10 bytes that were new.
  EXPECT_EQ(arrived, (Strings{"DataArrival 10 @7", "DataArrival 20 @7"}));

  std::string text = "unchanged";
  // Peeking leaves the count at 20, taking the same four bytes lowers it to 16, and the next peek
  // starts at "4".
  EXPECT_TRUE(client.socket.PeekData(text, 4));
  EXPECT_EQ(text, "0123");
  EXPECT_EQ(client.socket.BytesReceived(), 20);
  EXPECT_TRUE(client.socket.GetData(text, 4));
  EXPECT_EQ(text, "0123");
  EXPECT_EQ(client.socket.BytesReceived(), 16);
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(client.socket.PeekData(bytes, 100));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "456789abcdefghij");
  EXPECT_TRUE(client.socket.GetData(text, 100)) << "a maxLen above the buffer takes all";
  EXPECT_EQ(text, "456789abcdefghij");
  EXPECT_EQ(client.socket.BytesReceived(), 0);
  EXPECT_FALSE(client.socket.GetData(text));
  EXPECT_EQ(text, "456789abcdefghij") << "an empty buffer changed the data";
  client.socket.CloseSocket();
}

TEST_F(SocketTest, AValueTakesExactlyItsSizeOrNothing) {
  LoopbackServer server([this](LoopbackServer::Connection& c) {
    c.Send(std::string("\x01\x02", 2));
    // Keeps the second chunk back, so that exactly two bytes are in the buffer while the checks of
    // a value too large for them run.
    gate.Wait();
    c.Send("ABCDEFGHIJ");
    c.ReadToEnd();
  });
  Gate::Opener opener = gate.OpensOnExit();
  SocketClient client;
  client.takeData = false;
  client.socket.Connect("127.0.0.1", server.Port());
  ASSERT_TRUE(loop.ServeUntil([&] { return client.socket.BytesReceived() == 2; }));

  int32_t wide = 7;
  // A refused read must change neither the variable nor the buffer, so the same bytes can still be
  // read as a smaller type afterwards.
  EXPECT_FALSE(client.socket.GetData(wide)) << "two bytes read as four";
  EXPECT_EQ(wide, 7);
  EXPECT_EQ(client.socket.BytesReceived(), 2);
  int16_t narrow = 0;
  EXPECT_FALSE(client.socket.PeekData(narrow, 1)) << "maxLen 1 holds no 16-bit value";
  EXPECT_TRUE(client.socket.PeekData(narrow));
  // The bytes 01 02 are taken as they lie in memory, which gives 0x0201 on a little-endian
  // machine.
  EXPECT_EQ(narrow, 0x0201);
  EXPECT_TRUE(client.socket.GetData(narrow));
  EXPECT_EQ(client.socket.BytesReceived(), 0);

  gate.Open();
  ASSERT_TRUE(loop.ServeUntil([&] { return client.socket.BytesReceived() == 10; }));
  EXPECT_TRUE(client.socket.GetData(wide));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&wide), 4), "ABCD");
  EXPECT_EQ(client.socket.BytesReceived(), 6) << "more than the value was taken";
  double real = 0;
  // Six bytes are left and a double needs eight. The byte read next must still be 'E', which shows
  // that nothing was taken.
  EXPECT_FALSE(client.socket.GetData(real));
  uint8_t byte = 0;
  EXPECT_TRUE(client.socket.GetData(byte));
  EXPECT_EQ(byte, 'E');
  std::string rest;
  EXPECT_TRUE(client.socket.GetData(rest));
  EXPECT_EQ(rest, "FGHIJ");
  client.socket.CloseSocket();
}

TEST_F(SocketTest, APeerThatClosesWithDataUnreadIsHeardBeforeTheClose) {
  // The handler returns right after sending, which ends the connection from the server's side.
  LoopbackServer server([](LoopbackServer::Connection& c) {
    c.Send("first ");
    c.Send("second");
  });
  SocketClient client;
  client.takeData = false;
  bool emptyAtClose = false;
  client.onClose = [&] {
    std::string left;
    // By the time the close is told the unread data is gone, so a handler that wants it has to
    // take it on arrival.
    emptyAtClose = !client.socket.PeekData(left);
  };
  client.socket.Connect("127.0.0.1", server.Port());
  ASSERT_TRUE(loop.ServeUntil([&] { return client.Ended(); }));
  ASSERT_GE(client.events.size(), 3u);
  EXPECT_EQ(client.events.front(), "Connect @7");
  // The 6 + 6 bytes may come in one arrival or two, hence the loose count above. Since an arrival
  // tells the whole unread buffer, the last one says 12 either way.
  EXPECT_EQ(client.events[client.events.size() - 2], "DataArrival 12 @7");
  EXPECT_EQ(client.events.back(), "Close @0");
  EXPECT_TRUE(emptyAtClose);
  EXPECT_EQ(client.socket.SocketHandle(), INVALID_SOCKET);
}

TEST_F(SocketTest, CloseSocketBeforeAConnectionIsMadeEndsItAtOnceAndSilently) {
  LoopbackServer server([](LoopbackServer::Connection& c) { c.ReadToEnd(); });
  struct Case {
    const char* name;
    // Brings a fresh socket into the given state without turning the loop, so that nothing can
    // move it on before it is closed.
    std::function<void(CSocket&)> reach;
    int32_t state;
  };
  const Case cases[] = {
      {"closed", [](CSocket&) {}, CSocket::STATE_CLOSED},
      {"resolving", [&](CSocket& s) { s.Connect("localhost", server.Port()); },
       CSocket::STATE_RESOLVING_HOST},
      {"connecting", [&](CSocket& s) { s.Connect("127.0.0.1", server.Port()); },
       CSocket::STATE_CONNECTING},
      {"listening", [](CSocket& s) { s.Listen(); }, CSocket::STATE_LISTENING},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SocketClient client;
    c.reach(client.socket);
    ASSERT_EQ(client.socket.State(), c.state);
    client.socket.CloseSocket();
    EXPECT_EQ(client.socket.State(), CSocket::STATE_CLOSED);
    EXPECT_EQ(client.socket.SocketHandle(), INVALID_SOCKET);
    // Whatever was under way would have come by the time a fresh one made it through.
    SocketClient probe;
    probe.socket.Connect("localhost", server.Port());
    ASSERT_TRUE(loop.ServeUntil([&] { return !probe.events.empty(); }));
    probe.socket.CloseSocket();
    EXPECT_EQ(client.events, Strings{}) << "a late answer reached the closed socket";
  }
}

TEST_F(SocketTest, CloseSocketWhenConnectedEndsSendingAndWaitsForThePeer) {
  std::string heard = "not yet";
  LoopbackServer server(
      [&](LoopbackServer::Connection& c) {
        // Returns once the client has ended its sending, which CloseSocket does at once. Only then
        // is anything sent, so these ten bytes reach a socket that is already closing.
        heard = c.ReadToEnd();
        c.Send("late words");
      },
      2);
  SocketClient client;
  // Closing from within the connect handler leaves no moment in which the client could send or
  // receive before it.
  client.onConnect = [&] { client.socket.CloseSocket(); };
  client.socket.Connect("127.0.0.1", server.Port());
  ASSERT_TRUE(loop.ServeUntil([&] { return client.Ended(); }));
  EXPECT_EQ(client.events, (Strings{"Connect @7", "DataArrival 10 @8", "Close @0"}));
  EXPECT_EQ(client.received, "late words") << "what the peer said after the close was lost";

  // A second CloseSocket while closing does not wait any longer, and says nothing.
  SocketClient again;
  again.onConnect = [&] {
    again.socket.CloseSocket();
    again.socket.CloseSocket();
  };
  again.socket.Connect("127.0.0.1", server.Port());
  ASSERT_TRUE(loop.ServeUntil([&] { return !again.events.empty(); }));
  // The second call closes at once, without the peer's end of the stream, and no Close event
  // follows.
  EXPECT_EQ(again.socket.State(), CSocket::STATE_CLOSED);
  EXPECT_EQ(again.socket.SocketHandle(), INVALID_SOCKET);
  // heard is written on the server's thread, once for each of the two connections, so both must be
  // over before it is read.
  server.Join();
  EXPECT_EQ(again.events, Strings{"Connect @7"});
  EXPECT_EQ(heard, "");
}

TEST_F(SocketTest, ASecondSendWaitsBehindWhatTheFirstCouldNotSendYet) {
  // More than the system buffers of both ends hold while the server does not read.
  std::string first(16 << 20, '\0');
  // 251 is a prime and divides no power of two, so blocks of such a size that are lost or swapped
  // do not match the pattern, as they would with a period of 256.
  for (size_t i = 0; i < first.size(); ++i) first[i] = char(i % 251);
  const std::string second = "and then this";
  std::optional<std::string> got;
  LoopbackServer server([&](LoopbackServer::Connection& c) {
    gate.Wait();
    got = c.Read(first.size() + second.size());
  });
  Gate::Opener opener = gate.OpensOnExit();
  SocketClient client;
  client.socket.Connect("127.0.0.1", server.Port());
  // Only the state is awaited; the events are then cleared so that the first one left is from the
  // send below.
  ASSERT_TRUE(loop.ServeUntil([&] { return client.socket.State() == CSocket::STATE_CONNECTED; }));
  client.events.clear();
  client.socket.SendData(first);
  // SendData tries to send at once and tells its progress before it returns. A remainder of 0 here
  // would mean that nothing is queued and the test proves nothing.
  ASSERT_EQ(client.events.size(), 1u);
  EXPECT_NE(client.events.back(), "SendProgress " + std::to_string(first.size()) + " 0 @7")
      << "the system took everything: nothing waits";
  client.socket.SendData(second);
  gate.Open();
  ASSERT_TRUE(loop.ServeUntil([&] { return client.sendCompletes > 0; }));
  server.Join();
  ASSERT_TRUE(got.has_value());
  // Compared inside EXPECT_TRUE so that a failure does not print 16 MiB.
  EXPECT_TRUE(*got == first + second) << "the bytes arrived out of order";
  // Completion is told when the queue is empty, so the two sends share a single one.
  EXPECT_EQ(client.sendCompletes, 1);
  EXPECT_EQ(client.events.back(), "SendComplete @7");
  // How many bytes the last step sends depends on the system, so only its remainder of 0 is
  // checked.
  const std::string& last = client.events[client.events.size() - 2];
  EXPECT_TRUE(last.rfind("SendProgress ", 0) == 0 && last.ends_with(" 0 @7")) << last;
}

TEST_F(SocketTest, AReceiveThatFailsWhileClosingEndsInError) {
  LoopbackServer server([](LoopbackServer::Connection& c) {
    c.Send("hello");
    // Ends the server's sending but keeps the connection, so the client goes into its close
    // handling after "hello".
    c.ShutdownSend();
    c.ReadToEnd();
  });
  SocketClient client;
  // The receive of the close handling is the one that fails.
  client.onData = [](const std::string&) {
    // Put in place from the data handler, when "hello" has already been received by the real call,
    // so the first call to meet it is the next one. The fixture puts the real call back.
    platform::NetCalls().recv = [](int, void*, size_t, int) -> ssize_t {
      errno = ECONNRESET;
      return -1;
    };
  };
  client.socket.Connect("127.0.0.1", server.Port());
  ASSERT_TRUE(loop.ServeUntil([&] { return client.Ended(); }));
  EXPECT_EQ(client.events, (Strings{"Connect @7", "DataArrival 5 @7",
                                    "Error 10054 Connection reset by peer. @9"}));
  EXPECT_EQ(client.errorSource, "CSocket.PostSocketEvent");
  EXPECT_EQ(client.socket.SocketHandle(), INVALID_SOCKET) << "left registered";
}

TEST_F(SocketTest, ASendThatFailsWhileClosingEndsInError) {
  LoopbackServer server([](LoopbackServer::Connection& c) {
    c.ShutdownSend();
    c.ReadToEnd();
  });
  SocketClient client;
  // The system takes nothing until the close handling sends the rest, which fails.
  platform::NetCalls().send = [&](int, const void*, size_t, int) -> ssize_t {
    // EAGAIN means "try later" and keeps the data queued, which is why no SendProgress is
    // expected. Once the socket is closing, the same call fails for good.
    errno = client.socket.State() == CSocket::STATE_CLOSING ? ECONNRESET : EAGAIN;
    return -1;
  };
  client.onConnect = [&] { client.socket.SendData("never sent"); };
  client.socket.Connect("127.0.0.1", server.Port());
  ASSERT_TRUE(loop.ServeUntil([&] { return client.Ended(); }));
  EXPECT_EQ(client.events, (Strings{"Connect @7", "Error 10054 Connection reset by peer. @9"}));
  EXPECT_EQ(client.errorSource, "CSocket.PostSocketEvent");
  EXPECT_EQ(client.socket.SocketHandle(), INVALID_SOCKET);
}

TEST_F(SocketTest, AListeningSocketHandsConnectionsToSocketsThatAcceptThem) {
  SocketClient listener, server, client, ignored;
  bool accepted = false;
  listener.onRequest = [&](int32_t requestID) {
    // Only the first request is accepted. The flag stays set, so the later connection of ignored
    // finds a handler that does nothing.
    if (!accepted) server.socket.Accept(requestID);
    accepted = true;
  };
  server.onData = [&](const std::string& chunk) { server.socket.SendData("pong:" + chunk); };
  client.onData = [&](const std::string&) { client.socket.CloseSocket(); };
  // Listen is given no port, so the system chooses one, and LocalPort has to tell it before the
  // client can connect.
  listener.socket.Listen();
  EXPECT_EQ(listener.socket.State(), CSocket::STATE_LISTENING);
  ASSERT_NE(listener.socket.LocalPort(), 0) << "the port the system chose is not told";
  client.onConnect = [&] { client.socket.SendData("ping"); };
  client.socket.Connect("127.0.0.1", listener.socket.LocalPort());
  // The client closes after the reply, and the accepted socket hears of it as a close by its peer,
  // so both must be awaited.
  ASSERT_TRUE(loop.ServeUntil([&] { return client.closed && server.closed; }));

  // An accepted socket gets no Connect event; its first event is the data.
  EXPECT_EQ(server.events.front(), "DataArrival 4 @7");
  EXPECT_EQ(server.received, "ping");
  EXPECT_EQ(client.received, "pong:ping");
  EXPECT_EQ(client.events.back(), "Close @0");
  EXPECT_EQ(server.events.back(), "Close @0");
  EXPECT_EQ(server.socket.RemoteHostIP(), "127.0.0.1");
  EXPECT_EQ(server.socket.RemotePort(), client.socket.LocalPort());
  // The connection keeps the listener's port on this side; the two sockets differ only in their
  // remote end.
  EXPECT_EQ(server.socket.LocalPort(), listener.socket.LocalPort());
  EXPECT_EQ(listener.events, Strings{"ConnectionRequest @2"});

  // A socket that has one already takes no other.
  SocketClient busy;
  busy.socket.Listen();
  EXPECT_EQ(testutil::Raised([&] { busy.socket.Accept(listener.socket.SocketHandle()); }).Number(),
            CSocket::ERR_WRONG_STATE);

  // A request nobody accepts is closed, not left open.
  ignored.socket.Connect("127.0.0.1", listener.socket.LocalPort());
  ASSERT_TRUE(loop.ServeUntil([&] { return ignored.Ended(); }));
  EXPECT_EQ(ignored.events.back(), "Close @0");
  EXPECT_EQ(listener.events, (Strings{"ConnectionRequest @2", "ConnectionRequest @2"}));
}

TEST_F(SocketTest, DatagramsGoToTheRemoteHostAndRepliesToTheirSender) {
  SocketClient receiver, sender;
  receiver.socket.Protocol(CSocket::PROTOCOL_UDP);
  sender.socket.Protocol(CSocket::PROTOCOL_UDP);
  receiver.socket.Bind(0, "127.0.0.1");
  ASSERT_NE(receiver.socket.LocalPort(), 0);
  // The receiver never names a remote host. An arriving datagram sets it to the sender, so the
  // reply finds its way back.
  receiver.onData = [&](const std::string& chunk) { receiver.socket.SendData("re:" + chunk); };

  sender.socket.RemoteHost("127.0.0.1");
  sender.socket.RemotePort(receiver.socket.LocalPort());
  // No Connect is needed: the datagram goes out while the state is still closed, hence the @0
  // below.
  sender.socket.SendData("datagram");
  ASSERT_TRUE(loop.ServeUntil([&] { return sender.received == "re:datagram"; }));
  EXPECT_EQ(receiver.received, "datagram");
  EXPECT_EQ(receiver.socket.RemoteHostIP(), "127.0.0.1");
  EXPECT_EQ(receiver.socket.RemoteHost(), "localhost");
  EXPECT_EQ(sender.events.front(), "SendProgress 8 0 @0");
  EXPECT_EQ(sender.sendCompletes, 1);

  // A name is resolved before the datagram goes.
  sender.socket.RemoteHost("localhost");
  // Setting a new name drops the address of the old one, which forces the lookup before the next
  // datagram.
  EXPECT_EQ(sender.socket.RemoteHostIP(), "") << "the old address would be used";
  sender.socket.SendData("named");
  // The client's received text grows over the whole test, so the second reply stands behind the
  // first.
  ASSERT_TRUE(loop.ServeUntil([&] { return sender.received == "re:datagramre:named"; }));
  EXPECT_EQ(sender.socket.RemoteHostIP(), "127.0.0.1");

  // The protocol cannot be changed once a system socket of the other kind exists.
  EXPECT_EQ(testutil::Raised([&] { sender.socket.Protocol(CSocket::PROTOCOL_TCP); }).Number(),
            CSocket::ERR_WRONG_STATE);
}

TEST_F(SocketTest, SendDataWithoutAConnectionIsRefused) {
  SocketClient client;
  corvane::Error e = testutil::Raised([&] { client.socket.SendData("x"); });
  EXPECT_EQ(e.Number(), CSocket::ERR_WRONG_STATE);
  EXPECT_EQ(e.Text(),
            "Wrong protocol or connection state for the requested transaction or request.");
  EXPECT_EQ(e.Source(), "CSocket.SendData");
  EXPECT_EQ(testutil::Raised([&] { client.socket.Protocol(2); }).Number(),
            CSocket::ERR_INVALID_PROPERTY);
}

TEST_F(SocketTest, ANewConnectReplacesAResolutionUnderWay) {
  LineExchange exchange;
  SocketClient client;
  LineExchange::Drive(client);
  client.socket.Connect("localhost", exchange.server.Port());
  // The port is left out, so the one given to the first call must still be in force.
  client.socket.Connect("localhost");
  ASSERT_TRUE(loop.ServeUntil([&] { return client.Ended(); }));
  EXPECT_EQ(client.events.front(), "Connect @7");
  // Both lookups could answer. Exactly one Connect shows that the answer to the replaced one is
  // dropped.
  EXPECT_EQ(std::count(client.events.begin(), client.events.end(), "Connect @7"), 1);
  EXPECT_EQ(client.events.back(), "Close @0");
}

TEST_F(SocketTest, ASocketGoingAwayLeavesTheLibraryToTheOthersOfItsThread) {
  LineExchange exchange;
  SocketClient stays;
  LineExchange::Drive(stays);
  { SocketClient goes; }
  // stays was made before goes and is first used after it has gone, so anything shared that was
  // taken down too early would make this connection fail.
  stays.socket.Connect("127.0.0.1", exchange.server.Port());
  ASSERT_TRUE(loop.ServeUntil([&] { return stays.Ended(); }));
  EXPECT_EQ(stays.events.back(), "Close @0");
}

TEST_F(SocketTest, SocketsOfThreadsWithLoopsOfTheirOwnConverseSideBySide) {
  auto converse = [](Strings* events) {
    // The loop belongs to the thread that makes it, so each thread turns its own and not that of
    // the fixture.
    OwnContext own;
    LineExchange exchange;
    SocketClient client;
    LineExchange::Drive(client);
    client.socket.Connect("localhost", exchange.server.Port());
    own.ServeUntil([&] { return client.Ended(); });
    *events = client.events;
  };
  Strings first, second;
  std::thread a(converse, &first), b(converse, &second);
  a.join();
  b.join();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.back(), "Close @0");
  // Both threads hold the same conversation, so the same events in the same order are expected.
  // The vectors are read only after both joins.
  EXPECT_EQ(first, second);
}

}  // namespace

}  // namespace corvane
