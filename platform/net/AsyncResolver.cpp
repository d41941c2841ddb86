/*
 * Looks up IPv4 addresses through GIO without blocking and reports each outcome to the caller's
 * procedure. A lookup allocates a Request, lists it in the thread's pending map and hands it to
 * GIO; Resolved later fills the caller's buffer, calls the procedure and frees the Request.
 * Cancelling only marks the Request and takes it off the list, leaving the freeing to Resolved. As
 * the list is per thread, a request can be cancelled only from the thread that made it.
 */
#include "platform/net/AsyncResolver.h"

#include <gio/gio.h>

#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace corvane {

namespace {

// The longest name a host can have.
constexpr size_t kMaxName = 255;

// Owned by the GIO operation from its start until Resolved deletes it; the pending map merely
// points to it. The name is a copy, but buffer belongs to the caller and must stay valid until the
// procedure is called or the request is cancelled.
struct Request {
  HANDLE handle;
  HOSTPROC proc;
  char* buffer;
  int32_t length;
  std::string name;
  GCancellable* cancellable;
  bool cancelled = false;
};

// The requests this thread may still be told about.
class Pending {
 public:
  ~Pending() {
    // The results arrive on contexts that may outlive the thread; they find the mark.
    for (auto& [handle, request] : requests_) Cancel(request);
  }
  void Add(Request* request) { requests_[request->handle] = request; }
  void Remove(HANDLE handle) { requests_.erase(handle); }
  bool Cancel(HANDLE handle) {
    auto it = requests_.find(handle);
    if (it == requests_.end()) return false;
    Cancel(it->second);
    requests_.erase(it);
    return true;
  }

 private:
  static void Cancel(Request* request) {
    // A lookup may already have finished with its callback still queued, so the mark, not GIO's
    // cancellation, is what keeps the procedure from being called.
    request->cancelled = true;
    g_cancellable_cancel(request->cancellable);
  }
  std::map<HANDLE, Request*> requests_;
};

thread_local Pending pending;

std::atomic<HANDLE> lastHandle{0};

HANDLE NextHandle() {
  HANDLE handle;
  do {
    HANDLE previous = lastHandle.load();
    // Zero is the failure return of WSAAsyncGetHostByName, so the count goes from INT32_MAX back
    // to 1.
    handle = previous == INT32_MAX ? 1 : previous + 1;
    // Fails when another thread took this number first; the loop then reads the counter again.
    if (lastHandle.compare_exchange_weak(previous, handle)) break;
  } while (true);
  return handle;
}

uint16_t ErrorCode(const GError* error) {
  if (error->domain == G_RESOLVER_ERROR) {
    if (error->code == G_RESOLVER_ERROR_NOT_FOUND) return WSAHOST_NOT_FOUND;
    if (error->code == G_RESOLVER_ERROR_TEMPORARY_FAILURE) return WSATRY_AGAIN;
  }
  return WSANO_RECOVERY;
}

// Lays the record out in the caller's buffer: the HOSTENT, its two null-ended lists, the
// addresses, the name. The bytes it needs, whether or not they fitted.
size_t FillRecord(const Request& request, const std::vector<uint32_t>& addresses) {
  // One null for the empty alias list, a pointer for each address, and the null that ends them.
  // With 8-byte pointers, two addresses and an 11-letter name, the record needs 32 + 8 + 12 = 52
  // bytes beyond the HOSTENT.
  size_t lists = (1 + addresses.size() + 1) * sizeof(char*);
  size_t need = sizeof(HOSTENT) + lists + 4 * addresses.size() + request.name.size() + 1;
  // Leaves the buffer untouched when it is too small; the caller of this function compares the
  // size again to report it.
  if (need > size_t(request.length)) return need;
  char* at = request.buffer;
  auto* host = reinterpret_cast<HOSTENT*>(at);
  auto** aliases = reinterpret_cast<char**>(at + sizeof(HOSTENT));
  char** list = aliases + 1;
  char* bytes = reinterpret_cast<char*>(list + addresses.size() + 1);
  char* name = bytes + 4 * addresses.size();
  aliases[0] = nullptr;
  for (size_t i = 0; i < addresses.size(); ++i) {
    std::memcpy(bytes + 4 * i, &addresses[i], 4);
    list[i] = bytes + 4 * i;
  }
  list[addresses.size()] = nullptr;
  std::memcpy(name, request.name.c_str(), request.name.size() + 1);
  *host = {name, aliases, int16_t(WS_AF_INET), 4, list};
  return need;
}

void Resolved(GObject* resolver, GAsyncResult* result, gpointer data) {
  auto* request = static_cast<Request*>(data);
  GError* error = nullptr;
  // Called for cancelled requests too, since it hands over the result that has to be freed below.
  GList* found = g_resolver_lookup_by_name_with_flags_finish(G_RESOLVER(resolver), result, &error);
  if (!request->cancelled) {
    // Off the list before the procedure runs, so cancelling this handle from inside it fails with
    // WSAEINVAL.
    pending.Remove(request->handle);
    uint32_t lParam;
    if (error) {
      lParam = WSAMAKEASYNCREPLY(0, ErrorCode(error));
    } else {
      std::vector<uint32_t> addresses;
      for (GList* item = found; item; item = item->next) {
        GInetAddress* address = G_INET_ADDRESS(item->data);
        // The 4-byte copy below holds only for IPv4; an IPv6 address has 16 bytes.
        if (g_inet_address_get_family(address) != G_SOCKET_FAMILY_IPV4) continue;
        uint32_t bytes;
        std::memcpy(&bytes, g_inet_address_to_bytes(address), 4);
        addresses.push_back(bytes);
      }
      size_t need = FillRecord(*request, addresses);
      // Having no address outranks a short buffer. A buffer that is too small still gets the
      // needed size in the reply.
      uint16_t code = addresses.empty()                ? WSANO_DATA
                      : need > size_t(request->length) ? WSAENOBUFS
                                                       : 0;
      lParam = WSAMAKEASYNCREPLY(uint16_t(need), code);
    }
    request->proc(request->handle, lParam);
  }
  g_resolver_free_addresses(found);
  g_clear_error(&error);
  g_object_unref(request->cancellable);
  delete request;
}

}  // namespace

HANDLE WSAAsyncGetHostByName(HOSTPROC proc, const char* name, char* buf, int32_t buflen) {
  // A buffer length of 0 is accepted and can serve to ask for the size, which comes back with
  // WSAENOBUFS.
  if (!name || !name[0] || std::strlen(name) > kMaxName || !proc || !buf || buflen < 0) {
    WSASetLastError(WSAEINVAL);
    return 0;
  }
  if (!platform::WinsockStarted()) {
    WSASetLastError(WSANOTINITIALISED);
    return 0;
  }
  auto* request = new Request{NextHandle(), proc, buf, buflen, name, g_cancellable_new()};
  // Listed before the lookup starts, so that Resolved has an entry to remove.
  pending.Add(request);
  GResolver* resolver = g_resolver_get_default();
  g_resolver_lookup_by_name_with_flags_async(resolver, name, G_RESOLVER_NAME_LOOKUP_FLAGS_IPV4_ONLY,
                                             request->cancellable, Resolved, request);
  // Drops only this function's reference; the running lookup holds its own.
  g_object_unref(resolver);
  return request->handle;
}

int32_t WSACancelAsyncRequest(HANDLE hAsyncTaskHandle) {
  // Success means that the procedure will not be called and the buffer will not be written. An
  // unknown, finished or already cancelled handle is an error.
  if (pending.Cancel(hAsyncTaskHandle)) return 0;
  WSASetLastError(WSAEINVAL);
  return SOCKET_ERROR;
}

}  // namespace corvane
