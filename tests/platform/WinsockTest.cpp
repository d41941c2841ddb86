/*
 * Exercises the Winsock-style layer over Linux sockets: error codes, startup, addresses, socket
 * notifications and name lookups that answer later. Notifications arrive through plain procedures
 * while a GLib main context is being served, so a test must run the loop before it looks at what
 * was recorded. The procedures write to shared vectors, which the fixture clears before each test.
 * The fixture also pairs each WSAStartup with a WSACleanup, leaving the library stopped for tests
 * that need it so.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "fixtures/OwnContext.h"
#include "platform/net/AsyncResolver.h"
#include "platform/net/AsyncSelect.h"
#include "platform/net/Winsock.h"
#include "platform/net/WsaErrno.h"

namespace corvane {

namespace {

using testutil::OwnContext;

// What the procedures were told, per thread of the test.
std::vector<uint32_t> selectEvents;
// Each answer with the handle of its request, since several lookups may be open at once and finish
// in no fixed order.
std::vector<std::pair<HANDLE, uint32_t>> results;

void RecordSelect(SOCKET, uint32_t lParam) {
  selectEvents.push_back(lParam);
}

void RecordResult(HANDLE request, uint32_t lParam) {
  results.emplace_back(request, lParam);
}

struct Winsock : ::testing::Test {
  OwnContext loop;
  WSADATA data;
  void SetUp() override {
    selectEvents.clear();
    results.clear();
    ASSERT_EQ(WSAStartup(0x0101, &data), 0);
  }
  void TearDown() override { EXPECT_EQ(WSACleanup(), 0); }
  // Serves what is ready now: a notification that may come has come.
  void ServeReady() {
    // FALSE means do not wait: the loop ends as soon as nothing is ready. This lets a test show
    // that a notification did not come without blocking on it.
    while (g_main_context_iteration(loop.Native(), FALSE)) {
    }
  }
};

TEST(WinsockErrors, LinuxErrorsBecomeTheLibrarysCodes) {
  const std::pair<int, int32_t> rows[] = {
      {ECONNREFUSED, 10061}, {ETIMEDOUT, 10060},    {EAGAIN, 10035}, {EINPROGRESS, 10036},
      {EADDRINUSE, 10048},   {ECONNRESET, 10054},   {EPIPE, 10058},  {ENOTCONN, 10057},
      {EBADF, 10038},        {EHOSTUNREACH, 10065}, {ENOENT, 10107},
  };
  for (auto [error, code] : rows) EXPECT_EQ(platform::WsaErrorFromErrno(error), code) << error;
}

// Uses no fixture, because the library must still be stopped when the test begins.
TEST(WinsockStartup, NoSocketBeforeStartupAndNoVersionBelowOneOne) {
  ASSERT_FALSE(platform::WinsockStarted());
  EXPECT_EQ(socket(WS_AF_INET, WS_SOCK_STREAM, WS_IPPROTO_TCP), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
  EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
  WSADATA data;
  // The low byte is the major version and the high byte the minor one, so 0x0001 asks for 1.0 and
  // is refused. The request for 2.2 below succeeds but is answered with 1.1.
  EXPECT_EQ(WSAStartup(0x0001, &data), WSAVERNOTSUPPORTED);
  ASSERT_EQ(WSAStartup(0x0202, &data), 0);
  EXPECT_EQ(data.wVersion, 0x0101);
  EXPECT_EQ(data.iMaxUdpDg, 65507);
  EXPECT_EQ(WSACleanup(), 0);
  EXPECT_FALSE(platform::WinsockStarted());
}

TEST(WinsockAddresses, DottedFormsAndNames) {
  uint32_t loopback = inet_addr("127.0.0.1");
  const uint8_t inOrder[4] = {127, 0, 0, 1};
  EXPECT_EQ(std::memcmp(&loopback, inOrder, 4), 0) << "not in network byte order";
  EXPECT_EQ(std::string(inet_ntoa(inet_addr("192.168.1.20"))), "192.168.1.20");
  // With three parts the last one fills the two remaining bytes, so 2 becomes 0.2.
  EXPECT_EQ(std::string(inet_ntoa(inet_addr("10.1.2"))), "10.1.0.2");
  // Names are not looked up here; only numeric forms are understood.
  EXPECT_EQ(inet_addr("localhost"), WS_INADDR_NONE);
  EXPECT_EQ(inet_addr(""), WS_INADDR_NONE);
  HOSTENT* host = gethostbyaddr(reinterpret_cast<const char*>(&loopback), 4, WS_AF_INET);
  ASSERT_NE(host, nullptr);
  EXPECT_STREQ(host->h_name, "localhost");
  EXPECT_EQ(std::memcmp(host->h_addr_list[0], &loopback, 4), 0);
  EXPECT_EQ(host->h_addr_list[1], nullptr);
}

TEST_F(Winsock, ReadComesOnceUntilTheNextReceiveAndCloseOnce) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  SOCKET s = pair[0];
  ASSERT_EQ(WSAAsyncSelect(s, RecordSelect, FD_READ | FD_CLOSE), 0);
  ASSERT_EQ(::write(pair[1], "abc", 3), 3);
  loop.ServeUntil([] { return !selectEvents.empty(); });
  // More data arrives while the first notification is still unanswered by a recv, so it must stay
  // silent.
  ASSERT_EQ(::write(pair[1], "def", 3), 3);
  ServeReady();
  EXPECT_EQ(selectEvents, std::vector<uint32_t>{WSAMAKESELECTREPLY(FD_READ, 0)})
      << "read came again before a recv";

  char buffer[2];
  // Takes 2 of the 6 waiting bytes. That recv arms the read notification again, and the 4 bytes
  // left make it come at once.
  ASSERT_EQ(recv(s, buffer, 2, 0), 2);
  loop.ServeUntil([] { return selectEvents.size() == 2; });
  ::close(pair[1]);
  // The other end is closed now, but 4 bytes are still unread, so FD_CLOSE has to wait.
  ServeReady();
  EXPECT_EQ(selectEvents.size(), 2u) << "the end was told before the data was taken";

  char rest[8];
  ASSERT_EQ(recv(s, rest, sizeof rest, 0), 4);
  loop.ServeUntil([] { return selectEvents.size() == 3; });
  EXPECT_EQ(selectEvents.back(), WSAMAKESELECTREPLY(FD_CLOSE, 0));
  // A recv that returns 0 at the end of the stream must not arm the close notification again.
  ASSERT_EQ(recv(s, rest, sizeof rest, 0), 0);
  ServeReady();
  EXPECT_EQ(selectEvents.size(), 3u) << "the close was told twice";

  // A posted notification goes behind the others; nothing comes after the close.
  EXPECT_EQ(PostSelectEvent(s, WSAMAKESELECTREPLY(FD_WRITE, 0)), 0);
  EXPECT_EQ(closesocket(s), 0);
  ServeReady();
  EXPECT_EQ(selectEvents.size(), 3u);
  EXPECT_EQ(PostSelectEvent(s, 0), SOCKET_ERROR);
}

TEST_F(Winsock, SelectRefusesWhatIsNoSocket) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  // A pipe end is a valid descriptor but no socket, so the error must be WSAENOTSOCK.
  EXPECT_EQ(WSAAsyncSelect(pipeFds[0], RecordSelect, FD_READ), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
  SOCKET s = socket(WS_AF_INET, WS_SOCK_STREAM, WS_IPPROTO_TCP);
  EXPECT_EQ(WSAAsyncSelect(s, nullptr, FD_READ), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
  int32_t value = 0, length = sizeof value;
  EXPECT_EQ(getsockopt(s, WS_SOL_SOCKET, 0x7777, reinterpret_cast<char*>(&value), &length),
            SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOPROTOOPT);
  EXPECT_EQ(getsockopt(s, WS_SOL_SOCKET, WS_SO_TYPE, reinterpret_cast<char*>(&value), &length), 0);
  EXPECT_EQ(value, WS_SOCK_STREAM);
  closesocket(s);
}

TEST_F(Winsock, AResolutionFillsItsRecordAndACancelledOneNeverAnswers) {
  // Three requests run together: one to cancel, one with enough room, and one whose 8 bytes cannot
  // hold the record.
  char cancelled[MAXGETHOSTSTRUCT], kept[MAXGETHOSTSTRUCT], small[8];
  HANDLE gone = WSAAsyncGetHostByName(RecordResult, "localhost", cancelled, sizeof cancelled);
  HANDLE wanted = WSAAsyncGetHostByName(RecordResult, "localhost", kept, sizeof kept);
  HANDLE tight = WSAAsyncGetHostByName(RecordResult, "localhost", small, sizeof small);
  ASSERT_NE(gone, 0);
  ASSERT_NE(wanted, 0);
  ASSERT_NE(wanted, gone);
  EXPECT_EQ(WSACancelAsyncRequest(gone), 0);
  EXPECT_EQ(WSACancelAsyncRequest(gone), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
  // Three lookups were started and one was cancelled, so two answers are expected.
  loop.ServeUntil([] { return results.size() == 2; });

  ASSERT_EQ(results.size(), 2u);
  for (auto [request, lParam] : results) {
    EXPECT_NE(request, gone);
    if (request == wanted) {
      EXPECT_EQ(WSAGETASYNCERROR(lParam), 0);
      const auto* host = reinterpret_cast<const HOSTENT*>(kept);
      EXPECT_STREQ(host->h_name, "localhost");
      EXPECT_EQ(host->h_addrtype, WS_AF_INET);
      EXPECT_EQ(host->h_length, 4);
      // The address is stored in network byte order, the form inet_ntoa takes.
      EXPECT_EQ(std::string(inet_ntoa(*reinterpret_cast<uint32_t*>(host->h_addr_list[0]))),
                "127.0.0.1");
    } else {
      EXPECT_EQ(request, tight);
      EXPECT_EQ(WSAGETASYNCERROR(lParam), WSAENOBUFS);
      // On WSAENOBUFS the answer carries the size that would have been needed, so a caller can try
      // again with a larger buffer.
      EXPECT_GT(WSAGETASYNCBUFLEN(lParam), sizeof small);
    }
  }
  // A name of 256 characters is refused by the call itself, with handle 0 and the reason in
  // WSAGetLastError.
  EXPECT_EQ(WSAAsyncGetHostByName(RecordResult, std::string(256, 'a').c_str(), kept, sizeof kept),
            0);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
}

}  // namespace

}  // namespace corvane
