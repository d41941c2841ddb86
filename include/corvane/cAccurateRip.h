// cAccurateRip, the AccurateRip database client: fetches a disc's database file over HTTP
// and tells, track by track, whether a rip's checksums are those other people's rips of the
// same disc gave ("accurately ripped, confidence N"), are not there, or differ.
//
// A host asks the ripper control for the disc's identity (cCorvane::AccurateRipDisc), starts
// a Lookup, and after LookupDone verifies each track's checksums (cCorvane::LastRipChecksums)
// with Verify. The file can also be fetched by other means and handed to Load.
//
// Threading: an object belongs to the thread that creates it and is used only there. Lookup
// returns at once; the transfer runs on the GLib main context that was that thread's default
// one at creation, so the host must run that context (as for the ripper control), and the
// events are raised from it, on that thread. The thread is never blocked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "corvane/Error.h"
#include "corvane/ErrorNumbers.h"
#include "corvane/Export.h"
#include "corvane/SecureRip.h"

namespace corvane {

// One track of one pressing in the database.
struct AccurateRipTrackEntry {
  // How many submitted rips gave this checksum.
  int32_t Confidence = 0;
  // The track's checksum: AccurateRip version 1 or version 2 (the database keeps the two in
  // pressings of their own and does not say which is which; a rip is compared with both).
  uint32_t Checksum = 0;
  // The version 1 sum of the track's frame 450 alone (TrackChecksums::AccurateRipFrame450).
  uint32_t Frame450 = 0;
};

// One record of the database file: the rips of one pressing of the disc.
struct AccurateRipPressing {
  int32_t TrackCount = 0;
  uint32_t Id1 = 0, Id2 = 0, FreedbId = 0;
  // Track 1 first.
  std::vector<AccurateRipTrackEntry> Tracks;
};

enum eAccurateRipResult : int32_t {
  // A pressing holds the track's checksum: "Accurately ripped (confidence N)".
  ACCURATERIP_ACCURATE = 1,
  // The database has no rip of this disc: "Not in database".
  ACCURATERIP_NOT_IN_DATABASE = 2,
  // It has rips of the disc, none with this checksum: "Mismatch".
  ACCURATERIP_MISMATCH = 3,
};

// What the database says of one track.
struct AccurateRipVerdict {
  eAccurateRipResult Result = ACCURATERIP_NOT_IN_DATABASE;
  // The confidences of the pressings whose checksum equals the track's version 1 checksum,
  // added up; the same for version 2.
  int32_t ConfidenceV1 = 0;
  int32_t ConfidenceV2 = 0;
  // The larger of the two: the confidence to show.
  int32_t Confidence = 0;
  // The confidences of every pressing's entry for this track, added up: how many rips of
  // the track the database holds, matching or not.
  int32_t TotalConfidence = 0;
  // The first pressing (index into Pressings) whose checksum matched; -1 when none did.
  int32_t Pressing = -1;
};

// The events of cAccurateRip. A host derives from this class and overrides what it wants;
// the object does not own the sink, which must outlive it. Text is UTF-8.
class CORVANE_API cAccurateRipEvents {
 public:
  virtual ~cAccurateRipEvents() = default;
  // The lookup is over: Pressings holds the disc's records (none when the database does
  // not know the disc, an HTTP 404), and Verify may be asked.
  virtual void LookupDone() {}
  // The lookup failed (number of ErrorNumbers.h, text): the database could not be reached,
  // answered with an error, or sent a file that is not this disc's (damaged, cut short,
  // too large). Pressings is empty; Verify throws.
  virtual void LookupError([[maybe_unused]] int32_t lErrNum,
                           [[maybe_unused]] const std::string& sErrDescription) {}
};

class CORVANE_API cAccurateRip {
 public:
  // The database's own address; BaseURL's default.
  static constexpr const char* kDefaultBaseURL = "http://www.accuraterip.com/accuraterip";
  // The most a database file may hold; a larger answer is refused unread.
  static constexpr size_t kMaxFileBytes = 1024 * 1024;

  // `events` is not owned and must outlive the object; nullptr: the events go nowhere.
  explicit cAccurateRip(cAccurateRipEvents* events = nullptr);
  // A lookup still running is dropped: no event follows.
  ~cAccurateRip();
  cAccurateRip(const cAccurateRip&) = delete;
  cAccurateRip& operator=(const cAccurateRip&) = delete;

  // Where the database is: an http:// (or https://) address, the disc's path
  // (AccurateRipDiscID::Path) appended to it. Trailing slashes are dropped. Takes effect at
  // the next Lookup.
  void BaseURL(const std::string& sURL);
  std::string BaseURL() const;
  // Seconds a lookup may wait for the database at each step (connecting, each read);
  // default 20.
  void TimeoutSeconds(int32_t lSeconds);

  // Fetches the disc's database file; LookupDone or LookupError follows. Forgets what an
  // earlier lookup found. corvane::Error ERR_ACCURATERIP_BUSY while one runs,
  // ERR_ACCURATERIP_URL for a base address that is not http:// or https://.
  void Lookup(const AccurateRipDiscID& disc);
  // Ends a running lookup without an event; nothing otherwise.
  void Cancel();
  bool Busy() const;

  // Takes a database file from elsewhere for `disc`, as Lookup would have: corvane::Error
  // ERR_ACCURATERIP_FILE (the text says what is wrong) for a file that is not the disc's
  // (then the earlier records are gone too), ERR_ACCURATERIP_TOO_LARGE above kMaxFileBytes.
  // An empty file means the database does not know the disc.
  void Load(const AccurateRipDiscID& disc, const std::vector<uint8_t>& file);

  // The records of the last lookup or Load, in the file's order.
  const std::vector<AccurateRipPressing>& Pressings() const;
  // The database's word on the track these checksums are of (checksums.Track, from 1),
  // compared against version 1 and version 2 alike. corvane::Error
  // ERR_ACCURATERIP_NOT_LOOKED_UP before a lookup or Load succeeded, ERR_NO_SUCH_TRACK for a
  // track the disc does not have, ERR_ACCURATERIP_CHECKSUMS for checksums that are not of a
  // whole track (not Valid, or WholeTrack false).
  AccurateRipVerdict Verify(const TrackChecksums& checksums) const;

  // The object's insides; declared only, nothing a host can use.
  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace corvane
