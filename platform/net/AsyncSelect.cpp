#include "platform/net/AsyncSelect.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/socket.h>

#include <cerrno>
#include <deque>
#include <map>
#include <memory>

#include "platform/loop/EventContext.h"
#include "platform/net/WsaErrno.h"

namespace corvane {

namespace {

// What the library knows of one socket: the request, what the socket is doing, which
// notifications may come now, and those waiting for the procedure.
struct Watch {
  SOCKET s = INVALID_SOCKET;
  int type = SOCK_STREAM;
  SELECTPROC proc = nullptr;
  int32_t mask = 0;
  bool connecting = false;
  bool connected = false;
  bool listening = false;
  bool readArmed = false;
  bool writeArmed = false;
  bool acceptArmed = false;
  bool closeArmed = false;
  // Readable data that no recv has met yet: the end of the stream cannot be seen behind it.
  bool dataSeen = false;
  bool gone = false;
  std::deque<uint32_t> queue;
  GSource* source = nullptr;
  gpointer tag = nullptr;
  GIOCondition polled = GIOCondition(0);
};

struct WatchSource {
  GSource base;
  std::shared_ptr<Watch>* watch;
};

Watch& Of(GSource* source) {
  return **reinterpret_cast<WatchSource*>(source)->watch;
}

void Detach(Watch& w) {
  w.queue.clear();
  if (!w.source) return;
  g_source_destroy(w.source);
  g_source_unref(w.source);
  w.source = nullptr;
  w.tag = nullptr;
  w.polled = GIOCondition(0);
}

// Sockets belong to the thread that asked for their notifications, as windows did.
class WatchTable {
 public:
  ~WatchTable() {
    for (auto& [s, w] : watches_) Detach(*w);
  }
  std::shared_ptr<Watch> Find(SOCKET s) {
    auto it = watches_.find(s);
    return it == watches_.end() ? nullptr : it->second;
  }
  std::shared_ptr<Watch> Make(SOCKET s, int type) {
    Forget(s);
    auto w = std::make_shared<Watch>();
    w->s = s;
    w->type = type;
    watches_[s] = w;
    return w;
  }
  void Forget(SOCKET s) {
    auto it = watches_.find(s);
    if (it == watches_.end()) return;
    it->second->gone = true;
    Detach(*it->second);
    watches_.erase(it);
  }

 private:
  std::map<SOCKET, std::shared_ptr<Watch>> watches_;
};

thread_local WatchTable table;

bool Wants(const Watch& w, uint16_t event) {
  return (w.mask & event) != 0;
}

void Queue(Watch& w, uint16_t event, int32_t error = 0) {
  if (Wants(w, event)) w.queue.push_back(WSAMAKESELECTREPLY(event, uint16_t(error)));
}

// Polls the socket for what may be told now, and for nothing when nothing may: a closed or
// failed socket stays ready for ever, which must not keep the context busy.
void Update(Watch& w) {
  if (!w.source) return;
  int condition = 0;
  if (w.connecting) condition |= G_IO_OUT;
  if (w.listening) {
    if (w.acceptArmed && Wants(w, FD_ACCEPT)) condition |= G_IO_IN;
  } else if (w.type == SOCK_DGRAM) {
    if (w.readArmed && Wants(w, FD_READ)) condition |= G_IO_IN;
  } else if (w.connected) {
    bool read = w.readArmed && Wants(w, FD_READ);
    bool close = w.closeArmed && Wants(w, FD_CLOSE) && !w.dataSeen;
    if (read || close) condition |= G_IO_IN;
  }
  if (w.writeArmed && Wants(w, FD_WRITE)) condition |= G_IO_OUT;
  GIOCondition wanted = GIOCondition(condition);
  if (wanted == w.polled) return;
  if (!wanted) {
    g_source_remove_unix_fd(w.source, w.tag);
    w.tag = nullptr;
  } else if (!w.tag) {
    w.tag = g_source_add_unix_fd(w.source, w.s, wanted);
  } else {
    g_source_modify_unix_fd(w.source, w.tag, wanted);
  }
  w.polled = wanted;
}

void ConnectEnded(Watch& w) {
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(w.s, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
  w.connecting = false;
  if (error) {
    Queue(w, FD_CONNECT, platform::WsaErrorFromErrno(error));
    return;
  }
  w.connected = true;
  w.readArmed = w.closeArmed = true;
  w.dataSeen = false;
  w.writeArmed = false;
  Queue(w, FD_CONNECT);
  Queue(w, FD_WRITE);
}

// A readable stream holds data, its end, or a failure; a look at one byte tells which.
void StreamReadable(Watch& w) {
  char byte;
  ssize_t n = ::recv(w.s, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n > 0) {
    w.dataSeen = true;
    if (w.readArmed) {
      w.readArmed = false;
      Queue(w, FD_READ);
    }
    return;
  }
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  // The end stays readable: it is told once, and looked at again only after a recv.
  w.readArmed = false;
  if (!w.closeArmed) return;
  w.closeArmed = false;
  Queue(w, FD_CLOSE, n == 0 ? 0 : platform::WsaErrorFromErrno(errno));
}

void Evaluate(Watch& w, GIOCondition ready) {
  const int anyEnd = G_IO_ERR | G_IO_HUP;
  if (w.connecting && (ready & (G_IO_OUT | anyEnd))) {
    ConnectEnded(w);
  } else {
    if (w.listening) {
      if (w.acceptArmed && (ready & (G_IO_IN | anyEnd))) {
        w.acceptArmed = false;
        Queue(w, FD_ACCEPT);
      }
    } else if (w.type == SOCK_DGRAM) {
      if (w.readArmed && (ready & (G_IO_IN | G_IO_ERR))) {
        w.readArmed = false;
        Queue(w, FD_READ);
      }
    } else if (w.connected && (w.readArmed || w.closeArmed) && (ready & (G_IO_IN | anyEnd))) {
      StreamReadable(w);
    }
    if (w.writeArmed && (ready & (G_IO_OUT | anyEnd))) {
      w.writeArmed = false;
      Queue(w, FD_WRITE);
    }
  }
  Update(w);
}

gboolean Prepare(GSource* source, gint* timeout) {
  *timeout = -1;
  return !Of(source).queue.empty();
}

gboolean Check(GSource* source) {
  Watch& w = Of(source);
  return !w.queue.empty() || (w.tag && g_source_query_unix_fd(source, w.tag) != 0);
}

gboolean Dispatch(GSource* source, GSourceFunc, gpointer) {
  // Held here: the procedure may close the socket, which lets the table go of it.
  std::shared_ptr<Watch> w = *reinterpret_cast<WatchSource*>(source)->watch;
  if (w->tag) {
    GIOCondition ready = g_source_query_unix_fd(source, w->tag);
    if (ready) Evaluate(*w, ready);
  }
  while (!w->gone && w->source == source && !w->queue.empty()) {
    uint32_t lParam = w->queue.front();
    w->queue.pop_front();
    w->proc(w->s, lParam);
  }
  return G_SOURCE_CONTINUE;
}

void Finalize(GSource* source) {
  delete reinterpret_cast<WatchSource*>(source)->watch;
}

GSourceFuncs kWatchFuncs = {Prepare, Check, Dispatch, Finalize, nullptr, nullptr};

void Attach(const std::shared_ptr<Watch>& w) {
  GSource* source = g_source_new(&kWatchFuncs, sizeof(WatchSource));
  reinterpret_cast<WatchSource*>(source)->watch = new std::shared_ptr<Watch>(w);
  // The library delivered a socket's messages to a procedure that was already handling one.
  g_source_set_can_recurse(source, TRUE);
  g_source_attach(source, platform::EventContext::ThreadDefault().Native());
  w->source = source;
}

int32_t Fail(int32_t code) {
  WSASetLastError(code);
  return SOCKET_ERROR;
}

// Runs `note` on the socket's watch, when this thread has one.
template <class Note>
void OnWatch(SOCKET s, Note note) {
  if (std::shared_ptr<Watch> w = table.Find(s)) {
    note(*w);
    Update(*w);
  }
}

}  // namespace

int32_t WSAAsyncSelect(SOCKET s, SELECTPROC proc, int32_t lEvent) {
  if (lEvent != 0 && !proc) return Fail(WSAEINVAL);
  int type = 0;
  socklen_t length = sizeof type;
  if (::getsockopt(s, SOL_SOCKET, SO_TYPE, &type, &length) != 0) return Fail(WSAENOTSOCK);
  std::shared_ptr<Watch> w = table.Find(s);
  if (!w) w = table.Make(s, type);
  Detach(*w);
  w->proc = proc;
  w->mask = lEvent;
  if (lEvent == 0) return 0;
  int flags = ::fcntl(s, F_GETFL);
  if (flags < 0 || ::fcntl(s, F_SETFL, flags | O_NONBLOCK) < 0)
    return Fail(platform::WsaErrorFromErrno(errno));
  if (type == SOCK_DGRAM) {
    w->readArmed = true;
  } else if (w->listening) {
    w->acceptArmed = true;
  } else if (!w->connecting) {
    sockaddr_storage peer;
    socklen_t peerLength = sizeof peer;
    w->connected = ::getpeername(s, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0;
    // A connected socket may send at once: FD_WRITE says so, as for a connect.
    w->readArmed = w->closeArmed = w->writeArmed = w->connected;
    w->dataSeen = false;
  }
  Attach(w);
  Update(*w);
  return 0;
}

int32_t PostSelectEvent(SOCKET s, uint32_t lParam) {
  std::shared_ptr<Watch> w = table.Find(s);
  if (!w || !w->source) return Fail(WSAEINVAL);
  w->queue.push_back(lParam);
  g_main_context_wakeup(g_source_get_context(w->source));
  return 0;
}

namespace platform {

void NoteSocketCreated(SOCKET s, int32_t type) {
  table.Make(s, type);
}

void NoteSocketClosed(SOCKET s) {
  table.Forget(s);
}

void NoteConnecting(SOCKET s) {
  if (!table.Find(s)) table.Make(s, SOCK_STREAM);
  OnWatch(s, [](Watch& w) {
    w.connecting = true;
    w.connected = false;
  });
}

void NoteListening(SOCKET s) {
  OnWatch(s, [](Watch& w) { w.listening = w.acceptArmed = true; });
}

void NoteAccepted(SOCKET s) {
  OnWatch(s, [](Watch& w) { w.acceptArmed = true; });
}

void NoteReceived(SOCKET s) {
  OnWatch(s, [](Watch& w) {
    w.readArmed = true;
    w.dataSeen = false;
  });
}

void NoteSendShort(SOCKET s) {
  OnWatch(s, [](Watch& w) { w.writeArmed = true; });
}

}  // namespace platform

}  // namespace corvane
