/*
 * Runs one TCP or UDP socket through Winsock-style calls and notifications, without waiting for
 * the network. Requests such as Connect and SendData start the work. PostGetHostEvent and
 * PostSocketEvent bring the outcomes, move State_ along and raise the sink's events. Received
 * bytes gather in receiveBuffer_ until GetData takes them; outgoing bytes wait in sendBuffer_
 * until the system accepts them. EnsureSocket makes and registers the handle on demand, and
 * DestroySocket is the common way down, emptying both queues. Handlers may close or destroy the
 * object, so events come last or are followed by a check.
 */
#include "lookup/CSocket.h"

#include <algorithm>

#include "corvane/Error.h"
#include "lookup/mdlSocket.h"
#include "platform/net/AsyncSelect.h"

namespace corvane {

namespace {

// One receive reads at most this much when the system will not tell its buffer size.
constexpr int32_t kFallbackChunk = 8192;
constexpr int32_t kListenBacklog = 5;

const char kWrongState[] =
    "Wrong protocol or connection state for the requested transaction or request.";

// Call it straight after the failing call: another socket call can replace the last error that it
// reads.
corvane::Error SocketError(const char* source) {
  int32_t code = WSAGetLastError();
  return corvane::Error(code, ErrorText(code), source);
}

// Keeps the number and text but names the public method the caller used, so an error raised deep
// inside a helper shows the entry point.
corvane::Error Resourced(const corvane::Error& error, const char* source) {
  return corvane::Error(error.Number(), error.Text(), source);
}

// The address is taken as already in network byte order, as inet_addr returns it; just the port is
// converted. The range check comes before the narrowing to 16 bits, where 65536 would silently
// become port 0.
SOCKADDR_IN Address(uint32_t address, int32_t port) {
  if (port < 0 || port > 65535) throw corvane::Error(CSocket::ERR_OVERFLOW, "Overflow");
  SOCKADDR_IN record{};
  record.sin_family = WS_AF_INET;
  record.sin_port = htons(uint16_t(port));
  record.sin_addr = address;
  return record;
}

const SOCKADDR* AsAddress(const SOCKADDR_IN& record) {
  return reinterpret_cast<const SOCKADDR*>(&record);
}

bool IsDotted(const std::string& host) {
  return !host.empty() && inet_addr(host.c_str()) != WS_INADDR_NONE;
}

// The name of an address, or its dotted form when it has none.
std::string NameOf(uint32_t address, const std::string& dotted) {
  HOSTENT* host = gethostbyaddr(reinterpret_cast<const char*>(&address), 4, WS_AF_INET);
  return host ? std::string(host->h_name) : dotted;
}

}  // namespace

// Consumed bytes are skipped by moving head_, and erased once they exceed half the string, which
// keeps many small reads from shifting the rest each time. With 100 bytes, Drop(40) leaves head_
// at 40; a further Drop(20) makes it 60, above 50, so 60 bytes are erased and head_ returns to 0.
// A length beyond the content empties the queue.
void CSocket::ByteQueue::Drop(size_t length) {
  head_ += std::min(length, Size());
  if (head_ == bytes_.size()) {
    Clear();
  } else if (head_ > bytes_.size() / 2) {
    bytes_.erase(0, head_);
    head_ = 0;
  }
}

std::string CSocket::ByteQueue::Take(size_t length) {
  // Taking everything from an unconsumed queue moves the string out instead of copying it. Clear
  // must follow, since a moved-from string has no specified content.
  if (head_ == 0 && length >= bytes_.size()) {
    std::string all = std::move(bytes_);
    Clear();
    return all;
  }
  std::string part(Data(), std::min(length, Size()));
  Drop(part.size());
  return part;
}

void CSocket::ByteQueue::Clear() {
  bytes_.clear();
  head_ = 0;
}

CSocket::CSocket(CSocketEvents* events) : events_(events) {
  maxDatagramSize_ = InitWinsockService();
}

// A destructor must not let an exception out, so a failing close is swallowed. The service is
// released after the socket is closed, pairing with the constructor's InitWinsockService.
CSocket::~CSocket() {
  try {
    DestroySocket();
  } catch (...) {
  }
  CleanupWinsockService();
}

// Does nothing when a handle exists, so each request can call it first. The handle is stored after
// registration succeeds: a failure closes the new socket and leaves the object without one.
void CSocket::EnsureSocket() {
  if (SocketHandle_ != INVALID_SOCKET) return;
  SOCKET s = Protocol_ == PROTOCOL_UDP ? socket(WS_AF_INET, WS_SOCK_DGRAM, WS_IPPROTO_UDP)
                                       : socket(WS_AF_INET, WS_SOCK_STREAM, WS_IPPROTO_TCP);
  if (s == INVALID_SOCKET) throw SocketError("CSocket.EnsureSocket");
  try {
    RegisterSocket(s, this);
  } catch (...) {
    closesocket(s);
    throw;
  }
  SocketHandle_ = s;
  // Must come after SocketHandle_ is set, because a TCP socket is asked for its buffer size
  // through it.
  receiveChunkSize_ = ReceiveChunkSize();
}

int32_t CSocket::ReceiveChunkSize() {
  // A datagram has to fit into one read, as the part that does not fit is lost; hence the largest
  // datagram size rather than the socket's buffer size.
  if (Protocol_ == PROTOCOL_UDP) return maxDatagramSize_ > 0 ? maxDatagramSize_ : 65507;
  int32_t size = 0;
  int32_t length = sizeof size;
  if (getsockopt(SocketHandle_, WS_SOL_SOCKET, WS_SO_RCVBUF, reinterpret_cast<char*>(&size),
                 &length) != 0 ||
      size <= 0)
    return kFallbackChunk;
  return size;
}

// An empty host or an absent port keeps the value set earlier. A dotted address connects at once;
// a name goes to ResolveHost and PostGetHostEvent continues from there. A failure here reaches the
// caller twice, as an OnError event and as the exception.
void CSocket::Connect(const std::string& strRemoteHost, std::optional<int32_t> lngRemotePort) {
  const char* const source = "CSocket.CSocket.Connect";
  try {
    EnsureSocket();
    if (!strRemoteHost.empty()) RemoteHost(strRemoteHost);
    if (lngRemotePort) RemotePort_ = *lngRemotePort;
    if (RemoteHost_.empty())
      throw corvane::Error(WSAEADDRNOTAVAIL, ErrorText(WSAEADDRNOTAVAIL), source);
    afterResolve_ = RESOLVE_THEN_CONNECT;
    uint32_t address = inet_addr(RemoteHost_.c_str());
    if (address == WS_INADDR_NONE) {
      // A newer request replaces one still under way; its late answer must not count.
      CancelResolution();
      State_ = STATE_RESOLVING_HOST;
      pendingResolution_ = ResolveHost(RemoteHost_, this);
    } else {
      ConnectTo(address);
    }
  } catch (const corvane::Error& e) {
    // Whatever failed, no half-made connection stays behind and a waiter sees the end.
    corvane::Error error = Resourced(e, source);
    FailConnect(error, source);
    throw error;
  }
}

void CSocket::ConnectTo(uint32_t address) {
  SOCKADDR_IN record = Address(address, RemotePort_);
  if (connect(SocketHandle_, AsAddress(record), sizeof record) == SOCKET_ERROR &&
      WSAGetLastError() != WSAEWOULDBLOCK)
    throw SocketError("CSocket.Connect");
  // Made at once or under way: the connect notification follows either way.
  State_ = STATE_CONNECTING;
}

// DestroySocket leaves State_ alone, so the error state is set here, before the event, and a
// handler that looks at the state sees it.
void CSocket::FailConnect(const corvane::Error& error, const char* source) {
  try {
    DestroySocket();
  } catch (...) {
  }
  State_ = STATE_ERROR;
  RaiseError(error.Number(), error.Text(), source);
}

void CSocket::PostGetHostEvent(HANDLE handle, uint32_t address, const std::string& name,
                               int32_t error) {
  // A result for a request that is no longer this socket's own touches nothing.
  if (handle == 0 || handle != pendingResolution_) return;
  // Cleared before anything else runs, so that a handler called below can start a new resolution
  // without it being wiped afterwards.
  pendingResolution_ = 0;
  if (error != 0) {
    State_ = STATE_ERROR;
    RaiseError(error, ErrorText(error), "");
    return;
  }
  State_ = STATE_HOST_RESOLVED;
  RemoteHost_ = name;
  RemoteHostIP_ = inet_ntoa(address);
  const char* const source = "CSocket.PostGetHostEvent";
  try {
    if (afterResolve_ == RESOLVE_THEN_CONNECT)
      ConnectTo(address);
    else
      SendBufferedData();
  } catch (const corvane::Error& e) {
    // A failed connect takes the socket down, while a failed datagram send is reported and leaves
    // the socket usable.
    if (afterResolve_ == RESOLVE_THEN_CONNECT)
      FailConnect(e, source);
    else
      RaiseError(e.Number(), e.Text(), source);
  }
}

// Entry point for socket notifications. One that carries an error ends the socket whatever the
// event or protocol; otherwise the matching handler runs, and what it throws becomes an OnError
// event instead of reaching the notifier.
void CSocket::PostSocketEvent(uint16_t event, uint16_t error) {
  if (error > 0) {
    State_ = STATE_ERROR;
    try {
      DestroySocket();
    } catch (...) {
    }
    RaiseError(error, ErrorText(error), "");
    return;
  }
  try {
    switch (event) {
      case FD_READ:
        return OnReadEvent();
      case FD_WRITE:
        return OnWriteEvent();
      case FD_ACCEPT:
        return OnAcceptEvent();
      case FD_CONNECT:
        return OnConnectEvent();
      case FD_CLOSE:
        return OnCloseEvent();
    }
  } catch (const corvane::Error& e) {
    // A connection whose receive or send failed is over: it is not left registered and
    // silent. A datagram socket and a listening one go on.
    if (Protocol_ == PROTOCOL_TCP && event != FD_ACCEPT) {
      State_ = STATE_ERROR;
      try {
        DestroySocket();
      } catch (...) {
      }
    }
    RaiseError(e.Number(), e.Text(), "CSocket.PostSocketEvent");
  }
}

// OnDataArrival is given the total waiting in the queue, not the size of this read: 300 unread
// bytes and 200 new ones report 500. A read of 0 bytes raises nothing.
void CSocket::OnReadEvent() {
  int32_t n = RecvToBuffer();
  BytesReceived_ += n;
  if (n > 0 && events_) events_->OnDataArrival(int32_t(receiveBuffer_.Size()));
}

// Serves two purposes: it sends what is still queued, or, once the queue is empty, reports
// completion. The flag makes that report come once per completed send, and keeps a write
// notification with nothing sent before it silent.
void CSocket::OnWriteEvent() {
  if (!sendBuffer_.Empty()) return SendBufferedData();
  if (!sendCompleteWanted_) return;
  sendCompleteWanted_ = false;
  if (events_) events_->OnSendComplete();
}

void CSocket::OnAcceptEvent() {
  SOCKET s = accept(SocketHandle_, nullptr, nullptr);
  if (s == INVALID_SOCKET) {
    if (WSAGetLastError() == WSAEWOULDBLOCK) return;
    throw SocketError("CSocket.PostSocketEvent");
  }
  // The sink takes the request by calling Accept on another CSocket before it returns; that
  // registers the handle, which is how the next check knows it was taken.
  if (events_) events_->OnConnectionRequest(s);
  // A request nobody took would stay open for ever.
  if (!IsSocketRegistered(s)) closesocket(s);
}

void CSocket::OnConnectEvent() {
  SOCKADDR_IN local{};
  int32_t length = sizeof local;
  if (getsockname(SocketHandle_, reinterpret_cast<SOCKADDR*>(&local), &length) == 0) {
    LocalPort_ = ntohs(local.sin_port);
    LocalIP_ = inet_ntoa(local.sin_addr);
    LocalHostName_ = NameOf(local.sin_addr, LocalIP_);
  }
  // Set before the event so that a handler calling CloseSocket gets the orderly shutdown and not
  // the immediate teardown.
  State_ = STATE_CONNECTED;
  if (events_) events_->OnConnect();
}

// The peer may have sent data just before closing, so everything still readable is delivered
// first, then queued output is tried, and OnClose comes last. The weak pointer expires if a
// handler destroys this object; no member may be touched after that.
void CSocket::OnCloseEvent() {
  std::weak_ptr<int> alive = life_;
  for (;;) {
    int32_t n = RecvToBuffer();
    if (n <= 0) break;
    BytesReceived_ += n;
    if (events_) events_->OnDataArrival(int32_t(receiveBuffer_.Size()));
    // A handler that closed or destroyed the socket has ended it already.
    if (alive.expired() || SocketHandle_ == INVALID_SOCKET) return;
  }
  // STATE_CLOSING here means CloseSocket has already shut down the sending side, so nothing more
  // can be sent.
  if (State_ != STATE_CLOSING) {
    State_ = STATE_CLOSING;
    if (!sendBuffer_.Empty()) SendBufferedData();
    if (alive.expired() || SocketHandle_ == INVALID_SOCKET) return;
  }
  // This empties the receive queue before OnClose is raised, so a sink has to take its data in
  // OnDataArrival.
  DestroySocket();
  State_ = STATE_CLOSED;
  if (events_) events_->OnClose();
}

// Returns the bytes added to the queue. 0 means that nothing was waiting or that a TCP peer has
// finished sending; other failures throw.
int32_t CSocket::RecvToBuffer() {
  chunk_.resize(size_t(receiveChunkSize_ > 0 ? receiveChunkSize_ : kFallbackChunk));
  int32_t size = int32_t(chunk_.size());
  int32_t n;
  if (Protocol_ == PROTOCOL_UDP) {
    SOCKADDR_IN from{};
    int32_t length = sizeof from;
    n = recvfrom(SocketHandle_, chunk_.data(), size, 0, reinterpret_cast<SOCKADDR*>(&from),
                 &length);
    if (n > 0) {
      // The sender of a datagram becomes the remote end, so the next SendData answers it.
      RemotePort_ = ntohs(from.sin_port);
      RemoteHostIP_ = inet_ntoa(from.sin_addr);
      RemoteHost_ = NameOf(from.sin_addr, RemoteHostIP_);
    }
  } else {
    n = recv(SocketHandle_, chunk_.data(), size, 0);
  }
  if (n == SOCKET_ERROR) {
    // Nothing there after all: the notification was early, not wrong.
    if (WSAGetLastError() == WSAEWOULDBLOCK) return 0;
    throw SocketError("CSocket.RecvToBuffer");
  }
  if (n > 0) receiveBuffer_.Append(chunk_.data(), size_t(n));
  return n;
}

// A limit of 0 or less, or one above the content, means everything: with 10 bytes queued, 4 gives
// 4, while 0 and 20 both give 10.
size_t CSocket::Available(int32_t maxLen) const {
  size_t size = receiveBuffer_.Size();
  return maxLen > 0 && size_t(maxLen) <= size ? size_t(maxLen) : size;
}

// Exactly one of text and bytes is non-null. On an empty queue it returns false and leaves the
// caller's variable unchanged.
bool CSocket::ReadText(std::string* text, std::vector<uint8_t>* bytes, int32_t maxLen,
                       bool remove) {
  if (receiveBuffer_.Empty()) return false;
  size_t length = Available(maxLen);
  std::string taken =
      remove ? receiveBuffer_.Take(length) : std::string(receiveBuffer_.Data(), length);
  if (text)
    *text = std::move(taken);
  else
    bytes->assign(taken.begin(), taken.end());
  // The count is reset to what remains queued, so after a read it is no longer a running total.
  BytesReceived_ = int32_t(receiveBuffer_.Size());
  return true;
}

// With 3 bytes queued, a 4-byte value gives false and the bytes stay for a later call; a maxLen
// below the value's size also gives false.
bool CSocket::ReadValue(void* value, size_t size, int32_t maxLen, bool remove) {
  // Exactly the value's bytes, or nothing: never more than is there, never more than it.
  if (receiveBuffer_.Empty() || Available(maxLen) < size) return false;
  std::memcpy(value, receiveBuffer_.Data(), size);
  if (remove) receiveBuffer_.Drop(size);
  BytesReceived_ = int32_t(receiveBuffer_.Size());
  return true;
}

bool CSocket::GetData(std::string& varData, int32_t maxLen) {
  return ReadText(&varData, nullptr, maxLen, true);
}

bool CSocket::GetData(std::vector<uint8_t>& varData, int32_t maxLen) {
  return ReadText(nullptr, &varData, maxLen, true);
}

bool CSocket::PeekData(std::string& varData, int32_t maxLen) {
  return ReadText(&varData, nullptr, maxLen, false);
}

bool CSocket::PeekData(std::vector<uint8_t>& varData, int32_t maxLen) {
  return ReadText(nullptr, &varData, maxLen, false);
}

void CSocket::SendData(const std::vector<uint8_t>& varData) {
  SendData(std::string(varData.begin(), varData.end()));
}

// New bytes join the end of the queue, behind any still waiting, which keeps the order. UDP makes
// its socket on demand; TCP needs one from Connect or Accept.
void CSocket::SendData(const std::string& varData) {
  const char* const source = "CSocket.SendData";
  try {
    if (Protocol_ == PROTOCOL_UDP)
      EnsureSocket();
    else if (SocketHandle_ == INVALID_SOCKET)
      throw corvane::Error(ERR_WRONG_STATE, kWrongState, source);
    sendBuffer_.Append(varData.data(), varData.size());
    sendCompleteWanted_ = true;
    SendBufferedData();
  } catch (const corvane::Error& e) {
    if (e.Number() == WSAENOTSOCK) throw corvane::Error(ERR_WRONG_STATE, kWrongState, source);
    throw Resourced(e, source);
  }
}

void CSocket::SendBufferedData() {
  int32_t length = int32_t(sendBuffer_.Size());
  sendCompleteWanted_ = true;
  int32_t n;
  if (Protocol_ == PROTOCOL_TCP) {
    n = send(SocketHandle_, sendBuffer_.Data(), length, 0);
  } else if (!RemoteHostIP_.empty()) {
    SOCKADDR_IN record = Address(inet_addr(RemoteHostIP_.c_str()), RemotePort_);
    n = sendto(SocketHandle_, sendBuffer_.Data(), length, 0, AsAddress(record), sizeof record);
  } else {
    // The datagram's address is not known yet. n = 0 keeps the bytes queued, and PostGetHostEvent
    // calls this method again once RemoteHostIP_ is filled in.
    afterResolve_ = RESOLVE_THEN_SEND;
    CancelResolution();
    pendingResolution_ = ResolveHost(RemoteHost_, this);
    n = 0;
  }
  if (n == SOCKET_ERROR) {
    // The bytes wait for the next write notification.
    if (WSAGetLastError() == WSAEWOULDBLOCK) return;
    throw SocketError("CSocket.SendData");
  }
  // With 10,000 bytes queued and 4,096 accepted, 5,904 stay for OnWriteEvent and the sink is told
  // (4096, 5904).
  if (n < length) {
    sendBuffer_.Drop(size_t(n));
  } else {
    sendBuffer_.Clear();
    // Posts a write notification to this same socket; OnWriteEvent then finds the queue empty and
    // raises OnSendComplete.
    PostSelectEvent(SocketHandle_, WSAMAKESELECTREPLY(FD_WRITE, 0));
  }
  if (events_) events_->OnSendProgress(n, int32_t(sendBuffer_.Size()));
}

// On a connected socket just the sending side is shut down; the handle stays until the close
// notification leads OnCloseEvent to finish the job and raise OnClose. In any other state the
// socket goes at once, without that event.
void CSocket::CloseSocket() {
  if (SocketHandle_ == INVALID_SOCKET) return;
  if (State_ == STATE_CONNECTED) {
    State_ = STATE_CLOSING;
    shutdown(SocketHandle_, SD_SEND);
    return;
  }
  State_ = STATE_CLOSED;
  try {
    DestroySocket();
  } catch (...) {
  }
}

void CSocket::DestroySocket() {
  receiveBuffer_.Clear();
  // What was queued for this connection must not go out on the next one.
  sendBuffer_.Clear();
  sendCompleteWanted_ = false;
  CancelResolution();
  if (SocketHandle_ == INVALID_SOCKET) return;
  SOCKET s = SocketHandle_;
  // Unregistered before it is closed, because the system may give the same number to a new socket
  // straight away. The handle is also forgotten before closesocket can throw, so a failed close is
  // not tried again.
  UnregisterSocket(s);
  SocketHandle_ = INVALID_SOCKET;
  bound_ = broadcast_ = false;
  if (closesocket(s) == SOCKET_ERROR) throw SocketError("CSocket.DestroySocket");
}

void CSocket::CancelResolution() {
  if (pendingResolution_ == 0) return;
  // The namespace must be spelled out: inside the class the member of the same name hides the
  // function.
  corvane::CancelResolution(pendingResolution_);
  pendingResolution_ = 0;
}

// A port of 0 or an empty address keeps the stored LocalPort_ or LocalIP_; with no stored address
// the socket binds to all interfaces.
void CSocket::Bind(int32_t lngLocalPort, const std::string& strLocalIP) {
  const char* const source = "CSocket.Bind";
  try {
    EnsureSocket();
    if (!strLocalIP.empty()) LocalIP_ = strLocalIP;
    if (lngLocalPort > 0) LocalPort_ = lngLocalPort;
    uint32_t address = WS_INADDR_ANY;
    if (!LocalIP_.empty()) {
      address = inet_addr(LocalIP_.c_str());
      if (address == WS_INADDR_NONE)
        throw corvane::Error(WSAEADDRNOTAVAIL, ErrorText(WSAEADDRNOTAVAIL), source);
    }
    SOCKADDR_IN record = Address(address, LocalPort_);
    if (bind(SocketHandle_, AsAddress(record), sizeof record) == SOCKET_ERROR)
      throw SocketError(source);
    bound_ = true;
    // Port 0 lets the system choose; the caller needs to know which it chose.
    SOCKADDR_IN local{};
    int32_t length = sizeof local;
    if (getsockname(SocketHandle_, reinterpret_cast<SOCKADDR*>(&local), &length) == 0)
      LocalPort_ = ntohs(local.sin_port);
  } catch (const corvane::Error& e) {
    throw Resourced(e, source);
  }
}

void CSocket::Listen() {
  const char* const source = "CSocket.Listen";
  try {
    EnsureSocket();
    // Listening needs a local address, so an unbound socket is bound to the stored port and
    // address, or to a port the system picks.
    if (!bound_) Bind(0, {});
    if (listen(SocketHandle_, kListenBacklog) == SOCKET_ERROR) throw SocketError(source);
    State_ = STATE_LISTENING;
  } catch (const corvane::Error& e) {
    State_ = STATE_ERROR;
    throw Resourced(e, source);
  }
}

// Takes over a handle passed to OnConnectionRequest, reading both addresses and the protocol from
// the handle itself. The object becomes connected without an OnConnect event.
void CSocket::Accept(int32_t requestID) {
  const char* const source = "CSocket.Accept";
  try {
    // The socket this object has would be lost, still registered, under the new one.
    if (SocketHandle_ != INVALID_SOCKET) throw corvane::Error(ERR_WRONG_STATE, kWrongState, source);
    SOCKET s = requestID;
    SOCKADDR_IN address{};
    int32_t length = sizeof address;
    if (getsockname(s, reinterpret_cast<SOCKADDR*>(&address), &length) == SOCKET_ERROR)
      throw SocketError(source);
    LocalPort_ = ntohs(address.sin_port);
    LocalIP_ = LocalHostName_ = inet_ntoa(address.sin_addr);
    length = sizeof address;
    if (getpeername(s, reinterpret_cast<SOCKADDR*>(&address), &length) == SOCKET_ERROR)
      throw SocketError(source);
    RemotePort_ = ntohs(address.sin_port);
    RemoteHostIP_ = RemoteHost_ = inet_ntoa(address.sin_addr);
    int32_t type = 0;
    length = sizeof type;
    if (getsockopt(s, WS_SOL_SOCKET, WS_SO_TYPE, reinterpret_cast<char*>(&type), &length) ==
        SOCKET_ERROR)
      throw SocketError(source);
    Protocol_ = type == WS_SOCK_DGRAM ? PROTOCOL_UDP : PROTOCOL_TCP;
    SocketHandle_ = s;
    receiveChunkSize_ = ReceiveChunkSize();
    try {
      RegisterSocket(s, this);
    } catch (...) {
      // Forgets the handle without closing it, as it still belongs to the caller; OnAcceptEvent
      // closes a request left unregistered.
      SocketHandle_ = INVALID_SOCKET;
      throw;
    }
    State_ = STATE_CONNECTED;
  } catch (const corvane::Error& e) {
    throw Resourced(e, source);
  }
}

void CSocket::RemoteHost(const std::string& value) {
  const char* const source = "CSocket.RemoteHost";
  try {
    RemoteHost_ = value;
    // A name's address is known only once it is resolved; an older one must not be used.
    RemoteHostIP_ = IsDotted(value) ? value : std::string();
    if (Protocol_ != PROTOCOL_UDP) return;
    EnsureSocket();
    bool broadcast = value.size() >= 4 && value.compare(value.size() - 4, 4, ".255") == 0;
    if (broadcast || broadcast_) {
      int32_t on = broadcast ? 1 : 0;
      if (setsockopt(SocketHandle_, WS_SOL_SOCKET, WS_SO_BROADCAST,
                     reinterpret_cast<const char*>(&on), sizeof on) == SOCKET_ERROR)
        throw SocketError(source);
      broadcast_ = broadcast;
    }
  } catch (const corvane::Error& e) {
    throw Resourced(e, source);
  }
}

// Fixed while a handle exists, because EnsureSocket chose the socket's type from it.
void CSocket::Protocol(int32_t value) {
  const char* const source = "CSocket.Protocol";
  if (value != PROTOCOL_TCP && value != PROTOCOL_UDP)
    throw corvane::Error(ERR_INVALID_PROPERTY, "Invalid property value.", source);
  if (SocketHandle_ != INVALID_SOCKET) throw corvane::Error(ERR_WRONG_STATE, kWrongState, source);
  Protocol_ = value;
}

void CSocket::RaiseError(int32_t number, const std::string& description,
                         const std::string& source) {
  bool cancelDisplay = false;
  if (events_) events_->OnError(int16_t(number), description, 0, source, "", 0, cancelDisplay);
}

}  // namespace corvane
