// cFreeDB, the lookup control: chooses a drive and reports its disc's CDDB disc ID, looks
// the disc up in a database server that speaks the CDDB protocol over TCP, and delivers
// the artist, the album, every track title and the whole entry as events (cFreeDBEvents).
//
//   corvane::cFreeDB lookup(&events);
//   lookup.Init();
//   lookup.SetDrive("D");        // CDDBID event
//   lookup.Query();              // State events, then Done + results, or Error
//   loop.Run();                  // the host's event loop serves the lookup
//
// Threading: a control belongs to the thread that creates it and is used only there. The
// lookup runs on the GLib main context that is that thread's default one at creation, so
// the host must run that context (a GTK or GLib application does; a plain program runs a
// corvane::MainLoop). While a lookup waits for the server it serves that context, blocking
// between events: the host's own sources and handlers run meanwhile, and may call the
// control (Cancel among them). Events are raised on the same thread, synchronously.
//
// Settings (DataBaseServer ... DataBaseVersion, TimeOut) may be made before or after
// Init; each holds for every later lookup. A setting left unset (empty, or port 0) takes
// its default at each lookup: server kDefaultServer, port kDefaultPort, user and client
// "clsCDDB", host "localhost", version "v0.5".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "corvane/Error.h"
#include "corvane/Export.h"
#include "corvane/cFreeDBEvents.h"

namespace corvane {

// The numbers of the lookup control's own failures, numbered apart from the ripper
// control's. Stable: hosts may compare them.
enum LookupErrorNumber : int32_t {
  LOOKUP_NO_INTERFACES = 1,      // "No interfaces found.": Init found no access path to the
                                 // drives
  LOOKUP_QUERY_FAILED = 2,       // "Query failed: " and why the lookup gave no entry (no
                                 // disc, no server, no match, a broken or cancelled
                                 // exchange ...)
  LOOKUP_INVALID_SETTING = 380,  // "Invalid property value: " and the setting: thrown by a
                                 // setter given a value it cannot hold
};

class CORVANE_API cFreeDB {
 public:
  // The database server a lookup asks when DataBaseServer is not set, and its port.
  static constexpr const char* kDefaultServer = "gnudb.gnudb.org";
  static constexpr uint16_t kDefaultPort = 8880;

  // `events` receives the control's events; it is not owned and must outlive the control.
  // nullptr: the events go nowhere.
  explicit cFreeDB(cFreeDBEvents* events = nullptr);
  // A lookup still running (the control destroyed from one of its own event handlers) has
  // its connection closed and raises no further event.
  ~cFreeDB();
  cFreeDB(const cFreeDB&) = delete;
  cFreeDB& operator=(const cFreeDB&) = delete;

  // Makes the drive command transport and the CDDB client (a fresh client each time;
  // settings stay) and chooses the access path to the drives. Each step's failure is an
  // Error "FunInit:" + its text under its own number, and the next step follows; no access
  // path is Error(LOOKUP_NO_INTERFACES, "No interfaces found."), after which the control
  // stays but its lookups fail. Returns the number of the last Error raised, or 0.
  int32_t Init();
  // Closes the drive handles and releases the transport (the client and the settings stay;
  // Init may follow). Failures as Init's, with "FunDeInit:". Returns the last one's number,
  // or 0.
  int32_t DeInit();

  // Chooses the drive named by its letter ("D", "d:", "D:\": the first character counts).
  // True when it is a CD or DVD drive; then the CDDBID event has told its disc's ID. False,
  // raising nothing, for anything else; then no drive is chosen (a Query fails) until the
  // next SetDrive. Works before Init too.
  bool SetDrive(const std::string& sDrive);
  // Asks for a lookup of the chosen drive's disc and returns true at once; the lookup
  // starts about 10 ms later on the event loop. False, changing nothing, from a Query that
  // returned true until that lookup raises its outcome (Done or Error), the State handlers'
  // calls included. From the outcome on (its handler and those of the result events after
  // it included) a Query asks for the next lookup, which starts on the event loop after this
  // lookup's last event. Before Init, or without a drive, the lookup ends with
  // Error(LOOKUP_QUERY_FAILED) without connecting.
  bool Query();
  // Ends the lookup asked for: a running exchange is closed at once, a lookup not yet
  // begun will not connect. Either ends with Error(LOOKUP_QUERY_FAILED), unless the entry
  // was already complete. No effect when no lookup is asked for. A failure is an Error
  // "FunCloseSocet:" + its text; returns its number, or 0.
  int32_t Cancel();
  // Whether the machine has a network connection (GIO's network monitor); false before
  // Init.
  bool IsConnected();

  // The watchdog: a server silent for this many seconds (8 unless set) is cut off and the
  // lookup fails. 1 to 2,147,483; any other value throws corvane::Error
  // (LOOKUP_INVALID_SETTING) and changes nothing.
  void TimeOut(int32_t seconds);
  // The server's host name or dotted IPv4 address (one word, as below), and its port.
  void DataBaseServer(const std::string& s);
  void DataBasePort(uint16_t n);
  // The words of the greeting ("cddb hello USER HOST CLIENT VERSION"), ISO-8859-1 text as
  // the server reads them. Each of these four and DataBaseServer is one word or empty
  // (unset): a value with a space or a control character (below 0x20, or 0x7F) would break
  // the handshake or add a command of its own, so it throws corvane::Error
  // (LOOKUP_INVALID_SETTING) naming the setting and changes nothing.
  void DataBaseUser(const std::string& s);
  void DataBaseHost(const std::string& s);
  void DataBaseClient(const std::string& s);
  void DataBaseVersion(const std::string& s);

  // The year (DYEAR) and the genre (DGENRE) of the last entry a lookup delivered, from its
  // Done event on; empty before and when the entry has none (a server may leave them out of
  // entries at the protocol level the lookup speaks).
  std::string Year() const;
  std::string Genre() const;

  // The control's insides; declared only, nothing a host can use.
  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace corvane
