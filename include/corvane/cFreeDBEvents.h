// The events of the lookup control cFreeDB, numbered 1 to 8 in the order below.
#pragma once

#include <cstdint>
#include <string>

#include "corvane/Export.h"

namespace corvane {

// A host derives from this class, overrides the events it wants (the others do nothing)
// and hands the control a pointer to it; the control does not own the sink, which must
// outlive it. Events are raised synchronously on the control's thread, from inside the
// call or event-loop turn that causes them; a handler may call the control's members.
// Text arguments are UTF-8 (the database's ISO-8859-1 text converted) and valid only during
// the call. What a handler throws is dropped; the control goes on with its next step.
//
// A lookup that Query started ends in exactly one of two ways: Done followed by Album,
// Artist, AllData and one Track per track, or Error(LOOKUP_QUERY_FAILED, "Query failed: " and
// the reason: "nothing came from the server for 8 s (waiting for the greeting)", "the server
// answered the query with \"202 No match for disc ID 0b016602.\"", "the lookup was
// cancelled" ...).
class CORVANE_API cFreeDBEvents {
 public:
  virtual ~cFreeDBEvents() = default;

  // 1. The lookup received and parsed an entry. The result events follow at once, in the
  //    same turn of the event loop: a handler may quit the host's loop here and still
  //    receive them all.
  virtual void Done() {}
  // 2. A failure, with its number (LookupErrorNumber in cFreeDB.h, or for the "FunInit:",
  //    "FunDeInit:" and "FunCloseSocet:" texts the number of the step's own failure) and
  //    its text.
  virtual void Error([[maybe_unused]] int32_t lErrNum,
                     [[maybe_unused]] const std::string& sErrDescription) {}
  // 3. Progress of a lookup: "Handshake" (the greeting came), "Querying..." (the reply to
  //    the hello), "Parsing" (the reply to the query), "Recieving..." (each arrival of the
  //    entry) and "Closing" (the exchange is over). A connection the server closes early
  //    gives the text of the step it was in.
  virtual void State([[maybe_unused]] const std::string& State) {}
  // 4. Raised by SetDrive: the CDDB disc ID of the chosen drive's disc, 8 upper-case
  //    hexadecimal digits ("00000000" when the drive holds no usable disc).
  virtual void CDDBID([[maybe_unused]] const std::string& sID) {}
  // 5. After Done: the disc's artist: the part of the disc title before its first " / "
  //    ("AC/DC / Back in Black" is AC/DC), or before its first "/" when it has no " / ";
  //    the whole title when it has no "/" at all.
  virtual void Artist([[maybe_unused]] const std::string& artistname) {}
  // 6. After Done: the album: the part of the disc title after the separator the artist
  //    ends at; the whole title when it has no "/".
  virtual void Album([[maybe_unused]] const std::string& AlbumName) {}
  // 7. After Done, once per track of the disc, TrackNumber 1 to the track count in order,
  //    each with the disc's artist. A track the entry names no title for has an empty one.
  virtual void Track([[maybe_unused]] const std::string& artistname,
                     [[maybe_unused]] int16_t TrackNumber,
                     [[maybe_unused]] const std::string& TrackName) {}
  // 8. After Done: the whole entry as received, its status line ("210 ...") and its
  //    terminator line (".") included, lines ending in "\r\n". The handler may change the
  //    text; the control does not read it back.
  virtual void AllData([[maybe_unused]] std::string& sAllData) {}
};

}  // namespace corvane
