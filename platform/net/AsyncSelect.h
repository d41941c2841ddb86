// A socket's notifications: where the library posted window messages to a window of the
// asking thread, it calls a procedure on the event context that was the thread's default
// one when WSAAsyncSelect was called, while that context is served. The procedure gets the
// socket and the message's lParam: the event in the low 16 bits, the error in the high.
//
// The rules are the library's: FD_READ comes once until the next recv or recvfrom, FD_ACCEPT
// once until the next accept, FD_WRITE after the connection is made and then only after a
// send that could not take all its bytes, FD_CONNECT and FD_CLOSE once each. A procedure
// may serve the context again (the socket's further notifications arrive inside it) and may
// close the socket; nothing of a closed socket arrives afterwards.
#pragma once

#include <cstdint>

#include "platform/net/Winsock.h"

namespace corvane {

constexpr uint16_t FD_READ = 0x01;
constexpr uint16_t FD_WRITE = 0x02;
constexpr uint16_t FD_OOB = 0x04;
constexpr uint16_t FD_ACCEPT = 0x08;
constexpr uint16_t FD_CONNECT = 0x10;
constexpr uint16_t FD_CLOSE = 0x20;

constexpr uint32_t WSAMAKESELECTREPLY(uint16_t event, uint16_t error) {
  return MAKELONG(event, error);
}
constexpr uint16_t WSAGETSELECTEVENT(uint32_t lParam) {
  return LOWORD(lParam);
}
constexpr uint16_t WSAGETSELECTERROR(uint32_t lParam) {
  return HIWORD(lParam);
}

using SELECTPROC = void (*)(SOCKET s, uint32_t lParam);

// Makes the socket non-blocking and asks for the events of lEvent (FD_... bits), replacing
// an earlier request. proc null and lEvent 0 end the notifications, dropping those not yet
// delivered. SOCKET_ERROR with WSAENOTSOCK for anything but a socket, WSAEINVAL for a
// request without a procedure.
int32_t WSAAsyncSelect(SOCKET s, SELECTPROC proc, int32_t lEvent);
// Queues lParam for the socket's procedure behind what is queued already, as posting a
// message to the window did. SOCKET_ERROR with WSAEINVAL when the socket has no procedure.
int32_t PostSelectEvent(SOCKET s, uint32_t lParam);

namespace platform {

// The socket calls tell the notifications what happened, so that the re-enabling rules
// hold. Not for the system's code.
void NoteSocketCreated(SOCKET s, int32_t type);
void NoteSocketClosed(SOCKET s);
// A connect started (or made at once): FD_CONNECT follows.
void NoteConnecting(SOCKET s);
void NoteListening(SOCKET s);
void NoteAccepted(SOCKET s);
void NoteReceived(SOCKET s);
// A send took fewer bytes than it was given, or none: FD_WRITE once there is room.
void NoteSendShort(SOCKET s);

}  // namespace platform

}  // namespace corvane
