// Asynchronous name resolution: where the library posted the result to a window of the
// asking thread, it calls a procedure on the event context that was the thread's default
// one at the request, while that context is served. The system's resolver is asked
// (through GIO) for the IPv4 addresses of the name.
#pragma once

#include <cstdint>

#include "platform/net/Winsock.h"

namespace corvane {

// Room enough for any host record the resolver fills in.
constexpr int32_t MAXGETHOSTSTRUCT = 1024;

// lParam of a result: the buffer length the record needs (low 16 bits) and the error
// (high 16 bits; 0 on success).
constexpr uint32_t WSAMAKEASYNCREPLY(uint16_t buflen, uint16_t error) {
  return MAKELONG(buflen, error);
}
constexpr uint16_t WSAGETASYNCBUFLEN(uint32_t lParam) {
  return LOWORD(lParam);
}
constexpr uint16_t WSAGETASYNCERROR(uint32_t lParam) {
  return HIWORD(lParam);
}

using HOSTPROC = void (*)(HANDLE request, uint32_t lParam);

// Starts resolving `name` and answers the request's handle (never 0), or 0 with
// WSANOTINITIALISED before WSAStartup, or WSAEINVAL for a name that no host can have (none,
// or longer than 255 characters). On success the record is a HOSTENT at the start of buf
// (its lists and strings behind it in buf), which must stay valid until the result came or
// the request was cancelled. The official name is the name asked for. Failures: 11001 the
// name is not known, 11002 the resolver could not be reached, 11003 any other, WSAENOBUFS
// when the record needs more than buflen bytes (the lParam tells how many).
HANDLE WSAAsyncGetHostByName(HOSTPROC proc, const char* name, char* buf, int32_t buflen);
// Ends a request: its procedure is not called and its buffer not touched any more.
// SOCKET_ERROR with WSAEINVAL for a handle that is not pending on this thread.
int32_t WSACancelAsyncRequest(HANDLE hAsyncTaskHandle);

}  // namespace corvane
