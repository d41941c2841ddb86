// What the CSocket objects of a thread share: the start-up of the socket library, the
// registries that map sockets and resolution requests back to their objects, the two
// procedures the library calls with notifications and results, and the error texts.
//
// Everything here belongs to the calling thread: sockets of controls on other threads,
// each serving its own event context, have registries of their own. The registries hold
// plain pointers; a CSocket unregisters itself (by destroying its socket and cancelling
// its resolution) before it goes away.
#pragma once

#include <cstdint>
#include <string>

#include "platform/net/Winsock.h"

namespace corvane {

class CSocket;

// Counts one more socket object of this thread and starts the library for the thread when
// it is not running; the maximum datagram size. Throws corvane::Error (source
// "MSocketSupport.InitWinsockService") when the library cannot be started.
int32_t InitWinsockService();
// Counts one socket object less; with the thread's last one gone (and so no socket
// registered), stops the library for the thread.
void CleanupWinsockService();
// Registers `object` under the socket and asks for its read, write, accept, connect and
// close notifications. Throws (source "MSocketSupport.RegisterSocket"), registering nothing.
void RegisterSocket(SOCKET s, CSocket* object);
// Ends the socket's notifications and its registration; nothing for an unknown socket.
void UnregisterSocket(SOCKET s);
// Whether some object of this thread has the socket.
bool IsSocketRegistered(SOCKET s);
// Starts resolving `name` for `object`: the request's handle, under which the result comes
// back with its own record. Throws (source "MSocketSupport.ResolveHost") when it cannot
// start.
HANDLE ResolveHost(const std::string& name, CSocket* object);
// Ends a request: its result never reaches its object. Nothing for an unknown handle.
void CancelResolution(HANDLE request);
// The library's procedures: a socket's notification (event in the low 16 bits of lParam,
// error in the high 16 bits) and a resolution's result. Failures inside are dropped.
void SocketNotifyProc(SOCKET s, uint32_t lParam);
void ResolveNotifyProc(HANDLE request, uint32_t lParam);
// The text of a socket error code; "Unknown error." for a code not in the table.
std::string ErrorText(int32_t code);

}  // namespace corvane
