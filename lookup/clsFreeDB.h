// clsFreeDB: one lookup of the disc in a drive in a CDDB-protocol database over TCP. It
// reads the disc's table of contents once, connects, goes through the greeting,
// "cddb hello", "cddb query" and "cddb read", collects the entry and parses the artist, the
// album, the track titles, the year and the genre out of it. A watchdog ends the exchange
// when the server stays silent for TimeOut seconds.
//
// Replies are gathered until they are complete (their status line; for a 211 list and a
// 210 entry, up to the line holding only "."), never more than kMaxReplyBytes, before the
// client acts on them. The text on the wire is ISO-8859-1 (the protocol level the greeting
// leaves in force); every text the client hands out is UTF-8.
//
// Threading: a client belongs to the thread that creates it. Query serves that thread's
// default event context (blocking between events, never spinning) until the exchange is
// over; the socket's and the watchdog's notifications, the Status event and whatever else
// the context carries run inside it. A Status handler may call CloseSocet; it must not
// destroy the client.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lookup/CSocket.h"
#include "lookup/cLookupTOC.h"
#include "lookup/cTimer.h"

namespace corvane {

// What the owner of a clsFreeDB hears. Not owned by the client; it must outlive it.
class clsFreeDBEvents {
 public:
  virtual ~clsFreeDBEvents() = default;
  // Progress of an exchange, with the protocol state the client is in: once for each
  // complete reply to the greeting, the hello and the query (the state before the reply is
  // handled), at every arrival of the entry (3), when the peer closes the connection (the
  // state then), and STATE_FINISHED when the client ends the exchange itself. What the
  // handler throws is dropped.
  virtual void Status([[maybe_unused]] int32_t state) {}
};

class clsFreeDB : private CSocketEvents, private cTimerEvents {
 public:
  // Protocol states: what the client waits for.
  static constexpr int32_t STATE_GREETING = 0;
  static constexpr int32_t STATE_HELLO = 1;
  static constexpr int32_t STATE_QUERY = 2;
  static constexpr int32_t STATE_READ = 3;
  static constexpr int32_t STATE_FINISHED = 4;

  static constexpr int32_t kDefaultTimeOutMs = 8000;
  // The longest TimeOut, in seconds: its milliseconds must fit 32 bits.
  static constexpr int32_t kMaxTimeOutSeconds = INT32_MAX / 1000;
  // What one exchange may gather: a real entry is a few KiB, a server that sends more is
  // cut off.
  static constexpr size_t kMaxReplyBytes = size_t(4) << 20;
  // The number of the corvane::Error an invalid setting throws.
  static constexpr int32_t ERR_INVALID_PROPERTY = 380;

  // `events` may be nullptr. Throws corvane::Error when the socket library cannot start.
  explicit clsFreeDB(clsFreeDBEvents* events = nullptr);
  // Closes the connection and stops the watchdog at once.
  ~clsFreeDB() override;
  clsFreeDB(const clsFreeDB&) = delete;
  clsFreeDB& operator=(const clsFreeDB&) = delete;

  // The server and what the greeting tells it; plain fields, read at each Query. A greeting
  // word that is not IsWord fails the Query before it connects.
  std::string CDDB_SERVER;  // host name or dotted address
  uint16_t CDDB_PORT = 0;
  std::string CDDB_USER;
  std::string CDDB_HOST;
  std::string CDDB_CLIENT;
  std::string CDDB_VERSION;

  // The drive, as clsManager::DrvChr2DrvID gives it; empty: none.
  const std::string& DriveID() const { return DriveID_; }
  void DriveID(const std::string& value) { DriveID_ = value; }
  // The watchdog's period in whole seconds (8 unless set). A value below 1 or above
  // kMaxTimeOutSeconds throws corvane::Error ERR_INVALID_PROPERTY naming the setting and
  // changes nothing.
  int32_t TimeOut() const;
  void TimeOut(int32_t seconds);
  // The milliseconds of `seconds`, or the throw of TimeOut for a value it refuses.
  static int32_t TimeOutMs(int32_t seconds);

  // Whether `text` may stand as one word of a command line: not empty, no space, no control
  // character (below 0x20, or 0x7F).
  static bool IsWord(const std::string& text);

  // The disc ID of the disc in DriveID, read from the drive now: 8 upper-case hexadecimal
  // digits, "00000000" for an empty drive or a table of contents that cannot be used.
  std::string CDDBID() const;
  // The machine's connection state; true when it cannot be asked.
  bool IsConnectedToInternet() const;

  // One complete lookup: true when an entry was received and parsed. False at once, with
  // nothing sent, for an empty drive, a greeting word that is not IsWord, and while another
  // Query of this client runs (from a Status handler). Returns with the connection closed and
  // the watchdog stopped.
  bool Query();
  // Why the last Query answered false, in words for the user ("nothing came from the
  // server for 8 s (waiting for the greeting)"); empty after one that answered true.
  const std::string& Failure() const { return failure_; }
  // Ends a running exchange at once (Query then answers true only if the entry was already
  // complete); outside a Query, closes the socket.
  void CloseSocet();

  // The results of the last successful Query, kept until the next one. All UTF-8.
  // The whole entry as received, its status line and its terminator line included.
  const std::string& AllData() const { return AllData_; }
  const std::string& Artist() const { return Artist_; }
  const std::string& Album() const { return Album_; }
  // The disc's track count (the titles array's upper index); 0 before the first parse.
  int16_t Tracks() const { return int16_t(titles_.empty() ? 0 : titles_.size() - 1); }
  // The title of track trk, counted from 1; empty outside 1 to Tracks.
  std::string Track(int16_t trk) const;
  // The entry's DYEAR and DGENRE; empty when it has none.
  const std::string& Year() const { return year_; }
  const std::string& Genre() const { return genre_; }

  // The protocol state.
  int32_t State() const { return state_; }

 private:
  void OnConnect() override;
  void OnDataArrival(int32_t bytesTotal) override;
  void OnClose() override;
  void OnError(int16_t Number, const std::string& Description, int32_t Scode,
               const std::string& Source, const std::string& HelpFile, int32_t HelpContext,
               bool& CancelDisplay) override;
  void Timer() override;

  // Acts on every complete reply gathered; not re-entered from inside a Status handler.
  void Advance();
  // Where the reply at the start of received_ ends (one past its last line end), or
  // nothing while it is incomplete.
  std::optional<size_t> ReplyEnd();
  void Handle(int32_t state, const std::string& reply);
  // Sends a command and moves to `next`; a send that fails ends the exchange.
  void Send(const std::string& command, int32_t next);
  // The read command for a query reply, or nothing when the reply does not name a
  // category and a disc ID.
  std::optional<std::string> ReadCommand(const std::string& reply) const;
  void EndExchange();
  // Ends the exchange, keeping `reason` as the lookup's failure unless one is kept already
  // (the first is the cause).
  void Fail(const std::string& reason);
  // What the client waits for, as the failures tell it: "(waiting for the greeting)".
  std::string Waiting() const;
  // What a reply to `what` ("the hello") that is not the one hoped for says: `told` and its
  // first line, quoted, or that it is no CDDB reply at all.
  static std::string Refusal(const std::string& told, const std::string& what,
                             const std::string& reply);
  void CloseNow();
  void RestartWatchdog();
  void StopWatchdog();
  void RaiseStatus(int32_t state);
  void ParseReply();

  bool done_ = false;
  int32_t state_ = STATE_GREETING;
  // The entry as received: its status line to its terminator line.
  std::string reply_;
  std::string AllData_;
  std::string Artist_;
  std::string Album_;
  std::vector<std::string> titles_;
  std::string year_;
  std::string genre_;
  int32_t TimeOut_ = kDefaultTimeOutMs;
  std::string DriveID_;
  CSocket socket_;
  cTimer watchdog_;

  clsFreeDBEvents* events_;
  // The disc this Query works from.
  cLookupTOC toc_;
  // Received and not yet acted on; the reply in progress starts it.
  std::string received_;
  // How far received_ was searched for a terminator line already.
  size_t scanned_ = 0;
  bool entryComplete_ = false;
  bool busy_ = false;
  std::string failure_;
  bool advancing_ = false;
};

}  // namespace corvane
