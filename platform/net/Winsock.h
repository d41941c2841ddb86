// The socket library the lookup reaches the network through: the calls of Winsock 1.1 on
// Linux's BSD sockets (IPv4). Sockets are Linux file descriptors; every failing call answers
// SOCKET_ERROR (or INVALID_SOCKET, or null) and leaves its WSAE... code for WSAGetLastError,
// which is the error of the last failed call on this thread. The notifications and the
// asynchronous name resolution are in AsyncSelect.h and AsyncResolver.h.
#pragma once

#include <bit>
#include <cstdint>

#include "platform/devices/DeviceIo.h"

namespace corvane {

using SOCKET = int32_t;
constexpr SOCKET INVALID_SOCKET = -1;
constexpr int32_t SOCKET_ERROR = -1;

// The library's numbers. WS_ keeps them apart from the Linux macros of the same names, which
// stand for other numbers in places.
constexpr int32_t WS_AF_INET = 2;
constexpr int32_t WS_SOCK_STREAM = 1;
constexpr int32_t WS_SOCK_DGRAM = 2;
constexpr int32_t WS_IPPROTO_TCP = 6;
constexpr int32_t WS_IPPROTO_UDP = 17;

constexpr uint32_t WS_INADDR_ANY = 0;
constexpr uint32_t WS_INADDR_NONE = 0xFFFFFFFFu;

// Socket options, mapped onto Linux's.
constexpr int32_t WS_SOL_SOCKET = 0xFFFF;
constexpr int32_t WS_SO_REUSEADDR = 0x0004;
constexpr int32_t WS_SO_KEEPALIVE = 0x0008;
constexpr int32_t WS_SO_BROADCAST = 0x0020;
constexpr int32_t WS_SO_SNDBUF = 0x1001;
constexpr int32_t WS_SO_RCVBUF = 0x1002;
constexpr int32_t WS_SO_ERROR = 0x1007;
constexpr int32_t WS_SO_TYPE = 0x1008;
constexpr int32_t WS_TCP_NODELAY = 0x0001;  // level WS_IPPROTO_TCP

// How shutdown ends a connection.
constexpr int32_t SD_RECEIVE = 0;
constexpr int32_t SD_SEND = 1;
constexpr int32_t SD_BOTH = 2;

// The error codes the calls leave.
constexpr int32_t WSAEINTR = 10004;
constexpr int32_t WSAEACCES = 10013;
constexpr int32_t WSAEFAULT = 10014;
constexpr int32_t WSAEINVAL = 10022;
constexpr int32_t WSAEMFILE = 10024;
constexpr int32_t WSAEWOULDBLOCK = 10035;
constexpr int32_t WSAEINPROGRESS = 10036;
constexpr int32_t WSAEALREADY = 10037;
constexpr int32_t WSAENOTSOCK = 10038;
constexpr int32_t WSAEDESTADDRREQ = 10039;
constexpr int32_t WSAEMSGSIZE = 10040;
constexpr int32_t WSAEPROTOTYPE = 10041;
constexpr int32_t WSAENOPROTOOPT = 10042;
constexpr int32_t WSAEPROTONOSUPPORT = 10043;
constexpr int32_t WSAESOCKTNOSUPPORT = 10044;
constexpr int32_t WSAEOPNOTSUPP = 10045;
constexpr int32_t WSAEPFNOSUPPORT = 10046;
constexpr int32_t WSAEAFNOSUPPORT = 10047;
constexpr int32_t WSAEADDRINUSE = 10048;
constexpr int32_t WSAEADDRNOTAVAIL = 10049;
constexpr int32_t WSAENETDOWN = 10050;
constexpr int32_t WSAENETUNREACH = 10051;
constexpr int32_t WSAENETRESET = 10052;
constexpr int32_t WSAECONNABORTED = 10053;
constexpr int32_t WSAECONNRESET = 10054;
constexpr int32_t WSAENOBUFS = 10055;
constexpr int32_t WSAEISCONN = 10056;
constexpr int32_t WSAENOTCONN = 10057;
constexpr int32_t WSAESHUTDOWN = 10058;
constexpr int32_t WSAETIMEDOUT = 10060;
constexpr int32_t WSAECONNREFUSED = 10061;
constexpr int32_t WSAEHOSTDOWN = 10064;
constexpr int32_t WSAEHOSTUNREACH = 10065;
constexpr int32_t WSAEPROCLIM = 10067;
constexpr int32_t WSASYSNOTREADY = 10091;
constexpr int32_t WSAVERNOTSUPPORTED = 10092;
constexpr int32_t WSANOTINITIALISED = 10093;
constexpr int32_t WSASYSCALLFAILURE = 10107;
constexpr int32_t WSAHOST_NOT_FOUND = 11001;
constexpr int32_t WSATRY_AGAIN = 11002;
constexpr int32_t WSANO_RECOVERY = 11003;
constexpr int32_t WSANO_DATA = 11004;

// The halves of a notification's lParam.
constexpr uint32_t MAKELONG(uint16_t low, uint16_t high) {
  return low | (uint32_t(high) << 16);
}
constexpr uint16_t LOWORD(uint32_t value) {
  return uint16_t(value & 0xFFFF);
}
constexpr uint16_t HIWORD(uint32_t value) {
  return uint16_t(value >> 16);
}

// Addresses: the record layouts of the library, which are also Linux's. Ports and
// addresses are in network byte order.
struct SOCKADDR {
  uint16_t sa_family;
  char sa_data[14];
};
struct SOCKADDR_IN {
  uint16_t sin_family;
  uint16_t sin_port;
  uint32_t sin_addr;
  char sin_zero[8];
};
static_assert(sizeof(SOCKADDR) == 16 && sizeof(SOCKADDR_IN) == 16);

// A host record. The lists end with a null entry; h_addr_list holds addresses of
// h_length bytes each.
struct HOSTENT {
  char* h_name;
  char** h_aliases;
  int16_t h_addrtype;
  int16_t h_length;
  char** h_addr_list;
};

struct WSADATA {
  uint16_t wVersion;
  uint16_t wHighVersion;
  char szDescription[257];
  char szSystemStatus[129];
  uint16_t iMaxSockets;
  uint16_t iMaxUdpDg;
  char* lpVendorInfo;
};

// Starts the library for one more user: 0, or WSAVERNOTSUPPORTED for a version below 1.1.
// The version given is major in the low byte, minor in the high byte.
int32_t WSAStartup(uint16_t wVersionRequested, WSADATA* lpWSAData);
// Ends one user's start-up; SOCKET_ERROR with WSANOTINITIALISED when nobody started it.
int32_t WSACleanup();
int32_t WSAGetLastError();
void WSASetLastError(int32_t iError);

// A socket of family WS_AF_INET; WSANOTINITIALISED before WSAStartup.
SOCKET socket(int32_t af, int32_t type, int32_t protocol);
// Closes the socket; its notifications and those already posted for it end with it.
int32_t closesocket(SOCKET s);
// On a socket with notifications a connection that is not made at once fails with
// WSAEWOULDBLOCK; FD_CONNECT tells how it ended.
int32_t connect(SOCKET s, const SOCKADDR* name, int32_t namelen);
int32_t bind(SOCKET s, const SOCKADDR* name, int32_t namelen);
int32_t listen(SOCKET s, int32_t backlog);
// The new socket is the caller's; it has notifications only once WSAAsyncSelect asks.
SOCKET accept(SOCKET s, SOCKADDR* addr, int32_t* addrlen);
// Sends what the socket takes now: the count, which may be less than len; WSAEWOULDBLOCK
// when it takes nothing. A send that leaves bytes behind brings FD_WRITE once there is room.
int32_t send(SOCKET s, const char* buf, int32_t len, int32_t flags);
int32_t sendto(SOCKET s, const char* buf, int32_t len, int32_t flags, const SOCKADDR* to,
               int32_t tolen);
// The count received, 0 when the peer has closed; WSAEWOULDBLOCK when nothing is there.
int32_t recv(SOCKET s, char* buf, int32_t len, int32_t flags);
int32_t recvfrom(SOCKET s, char* buf, int32_t len, int32_t flags, SOCKADDR* from, int32_t* fromlen);
int32_t shutdown(SOCKET s, int32_t how);
int32_t getsockname(SOCKET s, SOCKADDR* name, int32_t* namelen);
int32_t getpeername(SOCKET s, SOCKADDR* name, int32_t* namelen);
// Options of 32-bit values at the levels WS_SOL_SOCKET and WS_IPPROTO_TCP; WS_SO_ERROR
// answers a WSAE... code.
int32_t getsockopt(SOCKET s, int32_t level, int32_t optname, char* optval, int32_t* optlen);
int32_t setsockopt(SOCKET s, int32_t level, int32_t optname, const char* optval, int32_t optlen);

// The name of an IPv4 address (addr points at its 4 bytes, len 4, type WS_AF_INET), asked of
// the system's resolver and waited for. The record stays valid until the next call on this
// thread; null with WSAHOST_NOT_FOUND (or WSATRY_AGAIN, WSANO_RECOVERY) when there is none.
HOSTENT* gethostbyaddr(const char* addr, int32_t len, int32_t type);
// A dotted address ("a.b.c.d", or the shorter forms) in network byte order;
// WS_INADDR_NONE for anything else.
uint32_t inet_addr(const char* cp);
// The dotted form of an address in network byte order, valid until the next call on this
// thread.
const char* inet_ntoa(uint32_t in);

// The parentheses keep the C library's macros of the same names out, whatever was included
// before.
constexpr uint16_t(htons)(uint16_t hostshort) {
  if constexpr (std::endian::native == std::endian::big) return hostshort;
  return uint16_t((hostshort >> 8) | (hostshort << 8));
}
constexpr uint16_t(ntohs)(uint16_t netshort) {
  return (htons)(netshort);
}

namespace platform {

// Whether some WSAStartup has not been ended by its WSACleanup yet.
bool WinsockStarted();

}  // namespace platform

}  // namespace corvane
