/*
 * Carries Winsock 1.1 calls over to Linux sockets: arguments are checked and translated, the
 * system call runs, and its errno becomes a WSAE... code in the last error. Calls that bear on a
 * socket's notifications also report to the Note... functions, so several save errno first.
 * socket, connect, send, recv and closesocket go through the replaceable NetCalls table; the other
 * socket calls go to the system directly. WSAStartup and WSACleanup keep a process-wide count, and
 * socket refuses to work while it is zero.
 */
#include "platform/net/Winsock.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/net/AsyncSelect.h"
#include "platform/net/NetSyscalls.h"
#include "platform/net/WsaErrno.h"

namespace corvane {

namespace {

// What WSAStartup reports: the largest UDP payload IPv4 carries.
constexpr uint16_t kMaxUdpDatagram = 65507;

std::atomic<int> startups{0};

// SOCKET_ERROR and INVALID_SOCKET are both -1, so this also serves calls that return a socket.
int32_t Fail(int32_t code) {
  WSASetLastError(code);
  return SOCKET_ERROR;
}

// Reads errno as it stands, so nothing that may change it can come between the failed call and
// this one.
int32_t FailErrno() {
  return Fail(platform::WsaErrorFromErrno(errno));
}

int32_t Result(int result) {
  return result < 0 ? FailErrno() : result;
}

struct Option {
  int32_t level;
  int32_t name;
  int linuxLevel;
  int linuxName;
};

constexpr Option kOptions[] = {
    {WS_SOL_SOCKET, WS_SO_REUSEADDR, SOL_SOCKET, SO_REUSEADDR},
    {WS_SOL_SOCKET, WS_SO_KEEPALIVE, SOL_SOCKET, SO_KEEPALIVE},
    {WS_SOL_SOCKET, WS_SO_BROADCAST, SOL_SOCKET, SO_BROADCAST},
    {WS_SOL_SOCKET, WS_SO_SNDBUF, SOL_SOCKET, SO_SNDBUF},
    {WS_SOL_SOCKET, WS_SO_RCVBUF, SOL_SOCKET, SO_RCVBUF},
    {WS_SOL_SOCKET, WS_SO_ERROR, SOL_SOCKET, SO_ERROR},
    {WS_SOL_SOCKET, WS_SO_TYPE, SOL_SOCKET, SO_TYPE},
    {WS_IPPROTO_TCP, WS_TCP_NODELAY, IPPROTO_TCP, TCP_NODELAY},
};

const Option* FindOption(int32_t level, int32_t name) {
  for (const Option& option : kOptions)
    if (option.level == level && option.name == name) return &option;
  return nullptr;
}

// The caller's address record, checked: IPv4 and long enough.
bool ToLinux(const SOCKADDR* name, int32_t length, sockaddr_in* out) {
  if (!name || length < int32_t(sizeof(SOCKADDR_IN))) {
    WSASetLastError(WSAEFAULT);
    return false;
  }
  // Both records are 16 bytes with the same layout, so a plain copy does; it also spares `name`
  // from having to be aligned.
  std::memcpy(out, name, sizeof(sockaddr_in));
  if (out->sin_family != WS_AF_INET) {
    WSASetLastError(WSAEAFNOSUPPORT);
    return false;
  }
  return true;
}

// Copies an address into the caller's record as far as it has room, as the library did.
int32_t FromLinux(const sockaddr_in& address, SOCKADDR* name, int32_t* length) {
  if (!name || !length || *length < int32_t(sizeof(SOCKADDR_IN))) return Fail(WSAEFAULT);
  std::memcpy(name, &address, sizeof(SOCKADDR_IN));
  *length = sizeof(SOCKADDR_IN);
  return 0;
}

template <class Call>
int32_t AddressOf(SOCKET s, SOCKADDR* name, int32_t* length, Call call) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (call(s, reinterpret_cast<sockaddr*>(&address), &size) != 0) return FailErrno();
  return FromLinux(address, name, length);
}

// The record gethostbyaddr answers, one per thread, with room for its strings.
struct HostRecord {
  HOSTENT host;
  char* aliases[1];
  char* addresses[2];
  char address[4];
  char name[NI_MAXHOST];
};
// `host` points into this same record, so it must be filled in place, not copied from another
// thread's record.
thread_local HostRecord hostRecord;

}  // namespace

int32_t WSAStartup(uint16_t wVersionRequested, WSADATA* lpWSAData) {
  uint8_t major = wVersionRequested & 0xFF, minor = wVersionRequested >> 8;
  // The low byte is the major version: 0x0101 is 1.1 and passes, 0x0001 is 1.0 and is refused,
  // 0x0002 is 2.0 and passes but is still answered with 1.1. A refusal is returned directly,
  // without setting the last error or raising the count.
  if (major < 1 || (major == 1 && minor < 1)) return WSAVERNOTSUPPORTED;
  if (!lpWSAData) return WSAEFAULT;
  *lpWSAData = {};
  lpWSAData->wVersion = lpWSAData->wHighVersion = 0x0101;
  std::strcpy(lpWSAData->szDescription, "BSD sockets of Linux");
  std::strcpy(lpWSAData->szSystemStatus, "Running");
  lpWSAData->iMaxSockets = 0xFFFF;
  lpWSAData->iMaxUdpDg = kMaxUdpDatagram;
  ++startups;
  return 0;
}

int32_t WSACleanup() {
  int count = startups.load();
  // A failed exchange reloads `count`, so the loop tries again with the current value and stops at
  // zero; two threads ending the last start-up cannot push it below.
  while (count > 0 && !startups.compare_exchange_weak(count, count - 1)) {
  }
  return count > 0 ? 0 : Fail(WSANOTINITIALISED);
}

namespace platform {

bool WinsockStarted() {
  return startups.load() > 0;
}

}  // namespace platform

int32_t WSAGetLastError() {
  return int32_t(GetLastError());
}

void WSASetLastError(int32_t iError) {
  SetLastError(uint32_t(iError));
}

SOCKET socket(int32_t af, int32_t type, int32_t protocol) {
  if (!platform::WinsockStarted()) return Fail(WSANOTINITIALISED);
  if (af != WS_AF_INET) return Fail(WSAEAFNOSUPPORT);
  if (type != WS_SOCK_STREAM && type != WS_SOCK_DGRAM) return Fail(WSAESOCKTNOSUPPORT);
  int fd = platform::NetCalls().socket(AF_INET, type | SOCK_CLOEXEC, protocol);
  if (fd < 0) return FailErrno();
  platform::NoteSocketCreated(fd, type);
  return fd;
}

int32_t closesocket(SOCKET s) {
  // Noted before the close: once the number is free, another thread's new socket may get it, and a
  // late note would hit that one.
  platform::NoteSocketClosed(s);
  return Result(platform::NetCalls().close(s));
}

int32_t connect(SOCKET s, const SOCKADDR* name, int32_t namelen) {
  sockaddr_in address;
  if (!ToLinux(name, namelen, &address)) return SOCKET_ERROR;
  int result =
      platform::NetCalls().connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  // Noted both when made at once and when still under way; errno is only looked at after a
  // failure.
  if (result == 0 || errno == EINPROGRESS) platform::NoteConnecting(s);
  // The library tells a connection under way as would-block, not as in progress.
  if (result < 0 && errno == EINPROGRESS) return Fail(WSAEWOULDBLOCK);
  return Result(result);
}

int32_t bind(SOCKET s, const SOCKADDR* name, int32_t namelen) {
  sockaddr_in address;
  if (!ToLinux(name, namelen, &address)) return SOCKET_ERROR;
  return Result(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address));
}

int32_t listen(SOCKET s, int32_t backlog) {
  if (::listen(s, backlog) != 0) return FailErrno();
  platform::NoteListening(s);
  return 0;
}

SOCKET accept(SOCKET s, SOCKADDR* addr, int32_t* addrlen) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  int fd = ::accept4(s, reinterpret_cast<sockaddr*>(&address), &size, SOCK_CLOEXEC);
  // Kept before the notes, which may change errno. The listening socket is noted whether or not a
  // connection came.
  int error = errno;
  platform::NoteAccepted(s);
  if (fd < 0) return Fail(platform::WsaErrorFromErrno(error));
  platform::NoteSocketCreated(fd, SOCK_STREAM);
  // The connection is already taken here, so a record that cannot hold the address costs it: the
  // new socket is closed. The code is set again afterwards because closesocket may replace it.
  if (addr && FromLinux(address, addr, addrlen) != 0) {
    closesocket(fd);
    return Fail(WSAEFAULT);
  }
  return fd;
}

int32_t send(SOCKET s, const char* buf, int32_t len, int32_t flags) {
  if (len < 0) return Fail(WSAEINVAL);
  // A peer that went away is an error to answer, not a signal that ends the host.
  ssize_t n = platform::NetCalls().send(s, buf, size_t(len), flags | MSG_NOSIGNAL);
  int error = errno;
  // With len 1000, both n = 600 and -1 with EAGAIN are noted, as bytes were left behind; n = 1000
  // and other errors are not.
  if (n < len && (n >= 0 || error == EAGAIN)) platform::NoteSendShort(s);
  if (n >= 0) return int32_t(n);
  // Linux answers a socket without a connection as it answers one shut down for sending.
  sockaddr_in peer;
  socklen_t size = sizeof peer;
  // Having no peer tells the unconnected case apart; with one, EPIPE goes through the table and
  // becomes WSAESHUTDOWN.
  if (error == EPIPE && ::getpeername(s, reinterpret_cast<sockaddr*>(&peer), &size) != 0)
    return Fail(WSAENOTCONN);
  return Fail(platform::WsaErrorFromErrno(error));
}

int32_t sendto(SOCKET s, const char* buf, int32_t len, int32_t flags, const SOCKADDR* to,
               int32_t tolen) {
  sockaddr_in address;
  if (len < 0) return Fail(WSAEINVAL);
  if (!ToLinux(to, tolen, &address)) return SOCKET_ERROR;
  ssize_t n = ::sendto(s, buf, size_t(len), flags | MSG_NOSIGNAL,
                       reinterpret_cast<sockaddr*>(&address), sizeof address);
  if (n < 0 && errno == EAGAIN) platform::NoteSendShort(s);
  return n < 0 ? FailErrno() : int32_t(n);
}

int32_t recv(SOCKET s, char* buf, int32_t len, int32_t flags) {
  if (len < 0) return Fail(WSAEINVAL);
  ssize_t n = platform::NetCalls().recv(s, buf, size_t(len), flags);
  // Kept first, because the note follows every attempt, failed or not, and may change errno.
  int error = errno;
  platform::NoteReceived(s);
  return n < 0 ? Fail(platform::WsaErrorFromErrno(error)) : int32_t(n);
}

int32_t recvfrom(SOCKET s, char* buf, int32_t len, int32_t flags, SOCKADDR* from,
                 int32_t* fromlen) {
  if (len < 0) return Fail(WSAEINVAL);
  sockaddr_in address{};
  socklen_t size = sizeof address;
  ssize_t n = ::recvfrom(s, buf, size_t(len), flags, reinterpret_cast<sockaddr*>(&address), &size);
  int error = errno;
  platform::NoteReceived(s);
  if (n < 0) return Fail(platform::WsaErrorFromErrno(error));
  if (from && FromLinux(address, from, fromlen) != 0) return SOCKET_ERROR;
  return int32_t(n);
}

int32_t shutdown(SOCKET s, int32_t how) {
  if (how < SD_RECEIVE || how > SD_BOTH) return Fail(WSAEINVAL);
  // SD_RECEIVE, SD_SEND and SD_BOTH are 0, 1 and 2, the same as Linux's SHUT_ values, so `how`
  // passes unchanged.
  return Result(::shutdown(s, how));
}

int32_t getsockname(SOCKET s, SOCKADDR* name, int32_t* namelen) {
  return AddressOf(s, name, namelen, ::getsockname);
}

int32_t getpeername(SOCKET s, SOCKADDR* name, int32_t* namelen) {
  return AddressOf(s, name, namelen, ::getpeername);
}

int32_t getsockopt(SOCKET s, int32_t level, int32_t optname, char* optval, int32_t* optlen) {
  const Option* option = FindOption(level, optname);
  if (!option) return Fail(WSAENOPROTOOPT);
  if (!optval || !optlen || *optlen < int32_t(sizeof(int32_t))) return Fail(WSAEFAULT);
  int value = 0;
  socklen_t size = sizeof value;
  if (::getsockopt(s, option->linuxLevel, option->linuxName, &value, &size) != 0)
    return FailErrno();
  // The pending error is an errno value: ECONNREFUSED is answered as 10061. Zero stays out of the
  // lookup, which would turn no error into WSASYSCALLFAILURE.
  if (optname == WS_SO_ERROR && level == WS_SOL_SOCKET && value != 0)
    value = platform::WsaErrorFromErrno(value);
  int32_t out = value;
  std::memcpy(optval, &out, sizeof out);
  *optlen = sizeof out;
  return 0;
}

int32_t setsockopt(SOCKET s, int32_t level, int32_t optname, const char* optval, int32_t optlen) {
  const Option* option = FindOption(level, optname);
  if (!option) return Fail(WSAENOPROTOOPT);
  if (!optval || optlen < int32_t(sizeof(int32_t))) return Fail(WSAEFAULT);
  int32_t value;
  // Only the first four bytes count, however large `optlen` is; the copy lets `optval` be
  // unaligned.
  std::memcpy(&value, optval, sizeof value);
  int linuxValue = value;
  return Result(
      ::setsockopt(s, option->linuxLevel, option->linuxName, &linuxValue, sizeof linuxValue));
}

HOSTENT* gethostbyaddr(const char* addr, int32_t len, int32_t type) {
  if (!addr || len != 4 || type != WS_AF_INET) {
    WSASetLastError(WSAEFAULT);
    return nullptr;
  }
  HostRecord& r = hostRecord;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  std::memcpy(&address.sin_addr, addr, 4);
  // NI_NAMEREQD makes an address without a name fail; otherwise its dotted text would come back as
  // the name.
  int result = ::getnameinfo(reinterpret_cast<sockaddr*>(&address), sizeof address, r.name,
                             sizeof r.name, nullptr, 0, NI_NAMEREQD);
  if (result != 0) {
    WSASetLastError(result == EAI_AGAIN    ? WSATRY_AGAIN
                    : result == EAI_NONAME ? WSAHOST_NOT_FOUND
                                           : WSANO_RECOVERY);
    return nullptr;
  }
  std::memcpy(r.address, addr, 4);
  r.aliases[0] = nullptr;
  r.addresses[0] = r.address;
  r.addresses[1] = nullptr;
  r.host = {r.name, r.aliases, int16_t(WS_AF_INET), 4, r.addresses};
  return &r.host;
}

uint32_t inet_addr(const char* cp) {
  in_addr address;
  if (!cp || ::inet_aton(cp, &address) == 0) return WS_INADDR_NONE;
  return address.s_addr;
}

const char* inet_ntoa(uint32_t in) {
  thread_local char text[INET_ADDRSTRLEN];
  return ::inet_ntop(AF_INET, &in, text, sizeof text);
}

}  // namespace corvane
