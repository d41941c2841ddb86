// CSocket: a TCP or UDP socket that never blocks. Every operation is started by a call and
// completed by a notification of the socket library, which the socket turns into a change
// of State and an event (OnConnect, OnDataArrival, OnClose, OnError ...).
//
// Threading: a socket belongs to the thread that creates it. Its notifications arrive while
// the thread's default event context (the one current when the socket was connected,
// bound or listened on) is served, and its events are raised from there, synchronously.
// A handler may serve the context again (further events of the same socket arrive inside
// it), may call any member, CloseSocket included, and may destroy the socket.
//
// Bytes and text: received bytes become characters one for one and text is sent byte for
// byte, so a text holds the bytes as they travel; decoding is the caller's.
//
// A TCP client goes 0 (closed) -> Connect -> 4 (resolving; skipped for a dotted address)
// -> 5 (resolved) -> 6 (connecting) -> 7 (connected) -> CloseSocket -> 8 (closing) -> the
// peer closes -> 0 with OnClose. Every failure ends in 9 (error) with OnError raised and
// the socket gone (a name that did not resolve leaves its unconnected socket for the next
// Connect), or, for a close, in 0: a caller that waits for 0 or 9 always sees an end.
#pragma once

#include <concepts>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "corvane/Error.h"
#include "platform/net/Winsock.h"

namespace corvane {

// What the owner of a CSocket hears. Not owned by the socket; it must outlive the socket.
// Every event is optional.
class CSocketEvents {
 public:
  virtual ~CSocketEvents() = default;
  // The connection is closed: the peer ended it. The receive buffer is empty by now (take
  // the data in OnDataArrival).
  virtual void OnClose() {}
  // The connection is made; State is 7.
  virtual void OnConnect() {}
  // A listening socket has a connection: hand requestID to Accept of a closed socket, or
  // leave it, and it is closed when the handler returns.
  virtual void OnConnectionRequest([[maybe_unused]] int32_t requestID) {}
  // Data arrived; bytesTotal is everything in the receive buffer now.
  virtual void OnDataArrival([[maybe_unused]] int32_t bytesTotal) {}
  // A failure that no call could report: a refused or broken connection, a name that could
  // not be resolved. Scode and HelpContext are 0, HelpFile is empty, CancelDisplay false.
  // Source names the routine, or is empty for a failure the library reported.
  virtual void OnError([[maybe_unused]] int16_t Number,
                       [[maybe_unused]] const std::string& Description,
                       [[maybe_unused]] int32_t Scode, [[maybe_unused]] const std::string& Source,
                       [[maybe_unused]] const std::string& HelpFile,
                       [[maybe_unused]] int32_t HelpContext, [[maybe_unused]] bool& CancelDisplay) {
  }
  // Everything given to SendData has been handed to the system.
  virtual void OnSendComplete() {}
  // After each send: how many bytes it took and how many wait.
  virtual void OnSendProgress([[maybe_unused]] int32_t bytesSent,
                              [[maybe_unused]] int32_t bytesRemaining) {}
};

// The single values GetData, PeekData and SendData take besides text and bytes: a byte,
// 16-bit integers (the 16-bit boolean among them), 32-bit integers and floats, 64-bit
// floats and integers (date and currency). Held in the machine's byte order.
template <class T>
concept SocketValue = std::is_arithmetic_v<T> && !std::is_same_v<T, bool> &&
                      (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);

class CSocket {
 public:
  static constexpr int32_t PROTOCOL_TCP = 0;
  static constexpr int32_t PROTOCOL_UDP = 1;

  static constexpr int32_t STATE_CLOSED = 0;
  static constexpr int32_t STATE_LISTENING = 2;
  static constexpr int32_t STATE_RESOLVING_HOST = 4;
  static constexpr int32_t STATE_HOST_RESOLVED = 5;
  static constexpr int32_t STATE_CONNECTING = 6;
  static constexpr int32_t STATE_CONNECTED = 7;
  static constexpr int32_t STATE_CLOSING = 8;
  static constexpr int32_t STATE_ERROR = 9;

  // Error numbers of the socket's own, besides the library's WSAE... codes.
  static constexpr int32_t ERR_OVERFLOW = 6;            // "Overflow": a port above 65535
  static constexpr int32_t ERR_INVALID_PROPERTY = 380;  // "Invalid property value."
  static constexpr int32_t ERR_WRONG_STATE = 40006;     // "Wrong protocol or connection ..."

  // Starts the socket library for this thread when it is not running; throws
  // corvane::Error when it cannot be. `events` may be nullptr.
  explicit CSocket(CSocketEvents* events = nullptr);
  // Closes the socket at once, without events, and cancels a resolution under way.
  ~CSocket();
  CSocket(const CSocket&) = delete;
  CSocket& operator=(const CSocket&) = delete;

  // Starts a connection to strRemoteHost (or RemoteHost when empty) at lngRemotePort (or
  // RemotePort when not given). A host name is resolved first (State 4), a dotted address
  // is connected at once (State 6); OnConnect or OnError follows. A failure that shows at
  // once throws corvane::Error (source "CSocket.CSocket.Connect"): no host (10049), a port
  // outside 0 to 65535 (6), a resolution or connect that cannot start; then the socket is
  // gone, State is 9 and OnError has been raised too.
  void Connect(const std::string& strRemoteHost = {},
               std::optional<int32_t> lngRemotePort = std::nullopt);

  // Queues data and starts sending it, after anything still queued. TCP needs a socket
  // (Connect first); UDP makes one and sends a datagram to RemoteHost:RemotePort.
  // corvane::Error 40006 without a socket, else the library's code (source
  // "CSocket.SendData"). OnSendProgress follows each send, OnSendComplete the last.
  void SendData(const std::string& varData);
  void SendData(const std::vector<uint8_t>& varData);
  template <SocketValue T>
  void SendData(T varData) {
    std::string bytes(sizeof(T), '\0');
    std::memcpy(bytes.data(), &varData, sizeof(T));
    SendData(bytes);
  }

  // Take data out of the receive buffer: text or bytes up to maxLen (0, or more than there
  // is: all of it), or exactly one value's size. GetData removes what it takes, PeekData
  // leaves it. False, with varData as it was, when the buffer is empty or holds (within
  // maxLen) fewer bytes than the value needs. BytesReceived becomes what is left.
  bool GetData(std::string& varData, int32_t maxLen = 0);
  bool GetData(std::vector<uint8_t>& varData, int32_t maxLen = 0);
  template <SocketValue T>
  bool GetData(T& varData, int32_t maxLen = 0) {
    return ReadValue(&varData, sizeof(T), maxLen, true);
  }
  bool PeekData(std::string& varData, int32_t maxLen = 0);
  bool PeekData(std::vector<uint8_t>& varData, int32_t maxLen = 0);
  template <SocketValue T>
  bool PeekData(T& varData, int32_t maxLen = 0) {
    return ReadValue(&varData, sizeof(T), maxLen, false);
  }

  // Connected (7): ends sending (State 8); the socket stays until the peer closes too, then
  // OnClose. Any other state: the socket goes at once, State 0, no event. Never throws.
  void CloseSocket();
  // Binds to lngLocalPort (when above 0, else LocalPort) and strLocalIP (when given, else
  // LocalIP; empty: any address); LocalPort then tells the port bound. Throws (source
  // "CSocket.Bind").
  void Bind(int32_t lngLocalPort = 0, const std::string& strLocalIP = {});
  // Listens for connections (binding first when not bound); State 2, or 9 and a throw
  // (source "CSocket.Listen"). OnConnectionRequest tells of each connection.
  void Listen();
  // Takes over a connection that OnConnectionRequest offered: State 7. Throws (source
  // "CSocket.Accept"), 40006 when this socket has a socket already.
  void Accept(int32_t requestID);

  int32_t State() const { return State_; }
  SOCKET SocketHandle() const { return SocketHandle_; }
  const std::string& RemoteHostIP() const { return RemoteHostIP_; }
  const std::string& LocalIP() const { return LocalIP_; }
  const std::string& LocalHostName() const { return LocalHostName_; }
  // Bytes received since the last GetData or PeekData, which set it to what is left.
  int32_t BytesReceived() const { return BytesReceived_; }
  int32_t RemotePort() const { return RemotePort_; }
  void RemotePort(int32_t value) { RemotePort_ = value; }
  int32_t LocalPort() const { return LocalPort_; }
  void LocalPort(int32_t value) { LocalPort_ = value; }
  // The host as given, or the name it was resolved under.
  const std::string& RemoteHost() const { return RemoteHost_; }
  // Stores the host; a dotted address is also RemoteHostIP (a name clears it until it is
  // resolved). For UDP it makes the socket, and an address ending in ".255" switches
  // broadcast on (any other off). Throws (source "CSocket.RemoteHost").
  void RemoteHost(const std::string& value);
  int32_t Protocol() const { return Protocol_; }
  // PROTOCOL_TCP or PROTOCOL_UDP, while there is no socket; else corvane::Error 40006
  // (380 for another value), source "CSocket.Protocol".
  void Protocol(int32_t value);

 private:
  friend void SocketNotifyProc(SOCKET s, uint32_t lParam);
  friend void ResolveNotifyProc(HANDLE request, uint32_t lParam);

  enum AfterResolve : int32_t { RESOLVE_THEN_CONNECT = 0, RESOLVE_THEN_SEND = 1 };

  // A byte buffer taken from the front: what was taken is skipped, not moved, until it is
  // the larger part, so that taking in small pieces stays linear.
  class ByteQueue {
   public:
    size_t Size() const { return bytes_.size() - head_; }
    bool Empty() const { return Size() == 0; }
    const char* Data() const { return bytes_.data() + head_; }
    void Append(const char* data, size_t length) { bytes_.append(data, length); }
    void Drop(size_t length);
    // The first `length` bytes, removed; the whole buffer moves out without a copy.
    std::string Take(size_t length);
    void Clear();

   private:
    std::string bytes_;
    size_t head_ = 0;
  };

  void EnsureSocket();
  void ConnectTo(uint32_t address);
  void FailConnect(const corvane::Error& error, const char* source);
  void PostGetHostEvent(HANDLE handle, uint32_t address, const std::string& name, int32_t error);
  void PostSocketEvent(uint16_t event, uint16_t error);
  void OnReadEvent();
  void OnWriteEvent();
  void OnAcceptEvent();
  void OnConnectEvent();
  void OnCloseEvent();
  int32_t RecvToBuffer();
  // The buffered bytes ReadBuffer would take; 0 when empty.
  size_t Available(int32_t maxLen) const;
  bool ReadText(std::string* text, std::vector<uint8_t>* bytes, int32_t maxLen, bool remove);
  bool ReadValue(void* value, size_t size, int32_t maxLen, bool remove);
  void SendBufferedData();
  void DestroySocket();
  void CancelResolution();
  int32_t ReceiveChunkSize();
  void RaiseError(int32_t number, const std::string& description, const std::string& source);

  AfterResolve afterResolve_ = RESOLVE_THEN_CONNECT;
  int32_t Protocol_ = PROTOCOL_TCP;
  int32_t State_ = STATE_CLOSED;
  int32_t BytesReceived_ = 0;
  std::string LocalHostName_;
  std::string LocalIP_;
  int32_t LocalPort_ = 0;
  std::string RemoteHost_;
  std::string RemoteHostIP_;
  int32_t RemotePort_ = 0;
  SOCKET SocketHandle_ = INVALID_SOCKET;
  HANDLE pendingResolution_ = 0;
  ByteQueue sendBuffer_;
  ByteQueue receiveBuffer_;
  int32_t receiveChunkSize_ = 0;
  int32_t maxDatagramSize_ = 0;
  bool bound_ = false;
  bool sendCompleteWanted_ = false;
  bool broadcast_ = false;

  CSocketEvents* events_;
  std::vector<char> chunk_;
  // Gone with the object: lets a loop that raises events see that a handler destroyed it.
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace corvane
