/*
 * Ties the socket library's calls, which know only handles, to the CSocket objects behind them,
 * through one record per thread. InitWinsockService comes first and is paired with
 * CleanupWinsockService; RegisterSocket and ResolveHost rely on the library it started. Those two
 * enter an object under its socket or request handle, and SocketNotifyProc and ResolveNotifyProc
 * later look the handle up and pass the event to that object. A handle no longer in its map is
 * ignored, so a notification that arrives after unregistering is dropped.
 */
#include "lookup/mdlSocket.h"

#include <cstring>
#include <map>
#include <memory>

#include "corvane/Error.h"
#include "lookup/CSocket.h"
#include "platform/net/AsyncResolver.h"
#include "platform/net/AsyncSelect.h"

namespace corvane {

namespace {

struct TextRow {
  int32_t code;
  const char* text;
};

// ErrorText scans this from the top and takes the first match, so a code must appear once; gaps
// such as 10059 fall through to its default text.
constexpr TextRow kErrorTexts[] = {
    {10004, "Interrupted function call."},
    {10013, "Permission denied."},
    {10014, "Bad address."},
    {10022, "Invalid argument."},
    {10024, "Too many open files."},
    {10035, "Resource temporarily unavailable."},
    {10036, "Operation now in progress."},
    {10037, "Operation already in progress."},
    {10038, "Socket operation on nonsocket."},
    {10039, "Destination address required."},
    {10040, "Message too long."},
    {10041, "Protocol wrong type for socket."},
    {10042, "Bad protocol option."},
    {10043, "Protocol not supported."},
    {10044, "Socket type not supported."},
    {10045, "Operation not supported."},
    {10046, "Protocol family not supported."},
    {10047, "Address family not supported by protocol family."},
    {10048, "Address already in use."},
    {10049, "Cannot assign requested address."},
    {10050, "Network is down."},
    {10051, "Network is unreachable."},
    {10052, "Network dropped connection on reset."},
    {10053, "Software caused connection abort."},
    {10054, "Connection reset by peer."},
    {10055, "No buffer space available."},
    {10056, "Socket is already connected."},
    {10057, "Socket is not connected."},
    {10058, "Cannot send after socket shutdown."},
    {10060, "Connection timed out."},
    {10061, "Connection refused."},
    {10064, "Host is down."},
    {10065, "No route to host."},
    {10067, "Too many processes."},
    {10091, "Network subsystem is unavailable."},
    {10092, "Winsock.dll version out of range."},
    {10093, "Successful WSAStartup not yet performed."},
    {10101, "Graceful shutdown in progress."},
    {10107, "System call failure."},
    {10109, "Class type not found."},
    {11001, "Host not found."},
    {11002, "Nonauthoritative host not found."},
    {11003, "This is a nonrecoverable error."},
    {11004, "Valid name, no data record of requested type."},
};

// What a failed start-up is described as.
constexpr TextRow kStartupTexts[] = {
    {WSAEINVAL,
     "The Windows Sockets version specified by the application is not supported by this DLL."},
    {WSASYSNOTREADY, "The underlying network subsystem is not ready for network communication."},
    {WSAVERNOTSUPPORTED,
     "The version of Windows Sockets API support requested is not provided by this particular "
     "Windows Sockets implementation."},
};

// Asked for in one call, because a later WSAAsyncSelect on the same socket replaces the earlier
// set of events instead of adding to it.
constexpr int32_t kSelectEvents = FD_READ | FD_WRITE | FD_ACCEPT | FD_CONNECT | FD_CLOSE;

// One resolution request: its object and the buffer the library fills for it.
struct Resolution {
  CSocket* object;
  // On the heap so that the address given to the library stays the same while the record is moved
  // into and out of the map.
  std::unique_ptr<char[]> buffer;
};

struct Service {
  bool started = false;
  int32_t maxDatagramSize = 0;
  int32_t objects = 0;
  std::map<SOCKET, CSocket*> sockets;
  std::map<HANDLE, Resolution> resolutions;

  // Runs at thread exit for a library still started. The maps are destroyed after this body, so
  // resolution buffers are freed only after WSACleanup.
  ~Service() {
    if (started) WSACleanup();
  }
};

thread_local Service service;

// Call it directly after the failed call: another socket call may replace the code that
// WSAGetLastError holds.
corvane::Error LastError(const char* source) {
  int32_t code = WSAGetLastError();
  return corvane::Error(code, ErrorText(code), source);
}

}  // namespace

int32_t InitWinsockService() {
  if (!service.started) {
    WSADATA data;
    int32_t result = WSAStartup(0x0101, &data);
    if (result != 0) {
      // Stays empty for a result not in the table; the code itself is still in the error.
      std::string description;
      for (const TextRow& row : kStartupTexts)
        if (row.code == result) description = row.text;
      // The start-up answers its failure rather than leaving it for WSAGetLastError.
      throw corvane::Error(result, description, "MSocketSupport.InitWinsockService");
    }
    service.started = true;
    service.maxDatagramSize = data.iMaxUdpDg;
  }
  // Reached only after a successful start, so a caller that got an exception is not counted and
  // must not call CleanupWinsockService.
  ++service.objects;
  return service.maxDatagramSize;
}

// With two objects the count goes 2, 1, 0 and only the second call stops the library. If a socket
// is still registered at 0, the library keeps running.
void CleanupWinsockService() {
  if (service.objects > 0) --service.objects;
  // Another object of the thread may still make a socket: the library stays for it.
  if (!service.started || service.objects > 0 || !service.sockets.empty()) return;
  WSACleanup();
  service.started = false;
}

void RegisterSocket(SOCKET s, CSocket* object) {
  // Entered before notifications are requested, so that the first one already finds its object;
  // taken out again if the request fails.
  service.sockets[s] = object;
  if (WSAAsyncSelect(s, SocketNotifyProc, kSelectEvents) == SOCKET_ERROR) {
    service.sockets.erase(s);
    throw LastError("MSocketSupport.RegisterSocket");
  }
}

void UnregisterSocket(SOCKET s) {
  if (s == INVALID_SOCKET || !service.sockets.count(s)) return;
  // An event mask of 0 ends the notifications. One already on its way finds no entry afterwards
  // and is ignored.
  WSAAsyncSelect(s, nullptr, 0);
  service.sockets.erase(s);
}

bool IsSocketRegistered(SOCKET s) {
  return service.sockets.count(s) != 0;
}

HANDLE ResolveHost(const std::string& name, CSocket* object) {
  auto buffer = std::make_unique<char[]>(MAXGETHOSTSTRUCT);
  HANDLE request =
      WSAAsyncGetHostByName(ResolveNotifyProc, name.c_str(), buffer.get(), MAXGETHOSTSTRUCT);
  if (request == 0) throw LastError("MSocketSupport.ResolveHost");
  service.resolutions[request] = {object, std::move(buffer)};
  return request;
}

void CancelResolution(HANDLE request) {
  auto it = service.resolutions.find(request);
  if (it == service.resolutions.end()) return;
  // Cancelled before the erase, because the erase frees the buffer the library would write the
  // result into.
  WSACancelAsyncRequest(request);
  service.resolutions.erase(it);
}

void SocketNotifyProc(SOCKET s, uint32_t lParam) {
  auto it = service.sockets.find(s);
  if (it == service.sockets.end()) return;
  try {
    // The error travels with the event: with Winsock's usual values, 0x274D0010 is FD_CONNECT
    // (0x10) with error 10061 (0x274D), a refused connection.
    it->second->PostSocketEvent(WSAGETSELECTEVENT(lParam), WSAGETSELECTERROR(lParam));
  } catch (...) {
  }
}

void ResolveNotifyProc(HANDLE request, uint32_t lParam) {
  auto it = service.resolutions.find(request);
  if (it == service.resolutions.end()) return;
  // Off the registry before the object hears of it: the object may start another request.
  Resolution resolution = std::move(it->second);
  service.resolutions.erase(it);
  try {
    int32_t error = WSAGETASYNCERROR(lParam);
    if (error != 0) {
      // A failed lookup leaves no host record to read, so the object gets address 0 and the error;
      // success is reported with error 0.
      resolution.object->PostGetHostEvent(request, 0, {}, error);
      return;
    }
    const auto* host = reinterpret_cast<const HOSTENT*>(resolution.buffer.get());
    uint32_t address;
    // Only the first address is used. It is copied bytewise since the char pointer promises no
    // alignment for a uint32_t, and it stays in network byte order.
    std::memcpy(&address, host->h_addr_list[0], sizeof address);
    resolution.object->PostGetHostEvent(request, address, host->h_name, 0);
  } catch (...) {
  }
}

std::string ErrorText(int32_t code) {
  for (const TextRow& row : kErrorTexts)
    if (row.code == code) return row.text;
  return "Unknown error.";
}

}  // namespace corvane
