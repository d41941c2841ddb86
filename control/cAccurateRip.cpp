/*
 * Fetches a disc's records from the AccurateRip database over HTTP and judges ripped tracks
 * against them. Lookup starts one transfer and returns; the reply reaches Answered later, which
 * parses it and raises LookupDone or LookupError. Load fills the same state from bytes the host
 * already has, raising no event. The disc and its records are kept as a pair, and Verify works
 * only while records are held.
 */
#include "corvane/cAccurateRip.h"

#include <optional>

#include "control/mdlAccurateRip.h"
#include "control/mdlErrors.h"
#include "platform/loop/EventContext.h"
#include "platform/net/HttpGet.h"

namespace corvane {

namespace {

constexpr int32_t kDefaultTimeoutSeconds = 20;

}  // namespace

struct CORVANE_LOCAL cAccurateRip::Impl {
  explicit Impl(cAccurateRipEvents* sink)
      : events(sink), context(platform::EventContext::ThreadDefault()) {}

  cAccurateRipEvents* events;
  platform::EventContext context;
  std::string baseUrl = kDefaultBaseURL;
  int32_t timeoutSeconds = kDefaultTimeoutSeconds;
  std::unique_ptr<platform::HttpGet> transfer;
  AccurateRipDiscID disc;
  // The records of the last lookup that succeeded; nothing before one did.
  std::optional<std::vector<AccurateRipPressing>> pressings;

  void Answered(platform::HttpGet::Reply reply);
  void RaiseDone() {
    if (events) events->LookupDone();
  }
  void RaiseError(const Error& e) {
    if (events) events->LookupError(e.Number(), e.Text());
  }
};

// With transfer emptied first, Busy is already false when the event is raised, so a handler can
// call Lookup again at once.
void cAccurateRip::Impl::Answered(platform::HttpGet::Reply reply) {
  // The transfer calls back as its last act; it is over, and goes now.
  std::unique_ptr<platform::HttpGet> over = std::move(transfer);
  try {
    if (!reply.answered)
      throw Error(ERR_ACCURATERIP_NETWORK,
                  "Could not reach the AccurateRip database: " + reply.error);
    // The database answers a disc it does not know with "not found".
    if (reply.status == 404) {
      // An empty list, not an absent one: the lookup succeeded, so Verify will pass its first test
      // and judge against no records.
      pressings.emplace();
      return RaiseDone();
    }
    if (reply.status != 200)
      throw Error(ERR_ACCURATERIP_HTTP, "The AccurateRip database answered HTTP " +
                                            std::to_string(reply.status) +
                                            (reply.reason.empty() ? "" : " " + reply.reason));
    if (reply.tooLarge)
      throw Error(ERR_ACCURATERIP_TOO_LARGE, "The AccurateRip database file is too large (over " +
                                                 std::to_string(kMaxFileBytes) + " bytes)");
    // If Parse throws, pressings stays absent, because Lookup cleared it before the transfer
    // began.
    pressings = mdlAccurateRip::Parse(reply.body.data(), reply.body.size(), disc);
  } catch (const Error& e) {
    return RaiseError(e);
  } catch (...) {
    return RaiseError(mdlErrors::Current(ERR_UNEXPECTED, "AccurateRip lookup"));
  }
  RaiseDone();
}

cAccurateRip::cAccurateRip(cAccurateRipEvents* events) : impl_(std::make_shared<Impl>(events)) {}

cAccurateRip::~cAccurateRip() {
  // The transfer's callback holds a plain pointer to the Impl, so the transfer is ended here while
  // the Impl still exists.
  impl_->events = nullptr;
  impl_->transfer.reset();
}

void cAccurateRip::BaseURL(const std::string& sURL) {
  // Lookup appends disc.Path directly, so "host/db//" is kept as "host/db".
  std::string url = sURL;
  while (!url.empty() && url.back() == '/') url.pop_back();
  impl_->baseUrl = url;
}

std::string cAccurateRip::BaseURL() const {
  return impl_->baseUrl;
}

void cAccurateRip::TimeoutSeconds(int32_t lSeconds) {
  // Zero or less brings back the default of 20, which also keeps the cast to unsigned in Lookup
  // from seeing a negative number.
  impl_->timeoutSeconds = lSeconds > 0 ? lSeconds : kDefaultTimeoutSeconds;
}

void cAccurateRip::Lookup(const AccurateRipDiscID& disc) {
  Impl& c = *impl_;
  // Both tests come before any change, so a refused call leaves the earlier records and a running
  // transfer as they were.
  if (c.transfer) throw Error(ERR_ACCURATERIP_BUSY, "An AccurateRip lookup is already running");
  if (!platform::HttpGet::Fetchable(c.baseUrl))
    throw Error(ERR_ACCURATERIP_URL, "Not an http:// or https:// address: " + c.baseUrl);
  c.pressings.reset();
  c.disc = disc;
  c.transfer = std::make_unique<platform::HttpGet>(
      c.context, c.baseUrl + disc.Path, kMaxFileBytes, unsigned(c.timeoutSeconds),
      [impl = impl_.get()](platform::HttpGet::Reply reply) { impl->Answered(std::move(reply)); });
}

void cAccurateRip::Cancel() {
  // Raises no event itself. The records stay absent, since Lookup dropped the earlier ones.
  impl_->transfer.reset();
}

bool cAccurateRip::Busy() const {
  return impl_->transfer != nullptr;
}

void cAccurateRip::Load(const AccurateRipDiscID& disc, const std::vector<uint8_t>& file) {
  // Cleared first: if Parse throws, old records must not stay behind beside the new disc.
  impl_->pressings.reset();
  impl_->disc = disc;
  impl_->pressings = mdlAccurateRip::Parse(file.data(), file.size(), disc);
}

// The reference holds until the next Lookup or Load. An empty list can mean an unknown disc or no
// lookup at all; Verify tells them apart by throwing for the latter.
const std::vector<AccurateRipPressing>& cAccurateRip::Pressings() const {
  static const std::vector<AccurateRipPressing> kNone;
  return impl_->pressings ? *impl_->pressings : kNone;
}

AccurateRipVerdict cAccurateRip::Verify(const TrackChecksums& checksums) const {
  const Impl& c = *impl_;
  if (!c.pressings)
    throw Error(ERR_ACCURATERIP_NOT_LOOKED_UP, "No AccurateRip lookup has succeeded");
  if (checksums.Track < 1 || checksums.Track > c.disc.TrackCount)
    throw Error(ERR_NO_SUCH_TRACK, "No track " + std::to_string(checksums.Track) + " on this disc");
  if (!checksums.Valid || !checksums.WholeTrack)
    throw Error(ERR_ACCURATERIP_CHECKSUMS, "Not the checksums of a whole track");
  return mdlAccurateRip::Verdict(*c.pressings, checksums.Track, checksums.AccurateRipV1,
                                 checksums.AccurateRipV2);
}

}  // namespace corvane
