#include "corvane/cFreeDB.h"

#include <exception>
#include <vector>

#include "corvane/ErrorNumbers.h"
#include "drivectl/cCDROM.h"
#include "drivectl/clsManager.h"
#include "lookup/clsFreeDB.h"
#include "platform/loop/EventContext.h"
#include "platform/loop/OneShotTimer.h"

namespace corvane {

namespace {

// The lookup begins about this long after Query returns.
constexpr uint32_t kStartDelayMs = 10;

// The State texts, by the client's protocol state.
const char* const kStateTexts[] = {"Handshake", "Querying...", "Parsing", "Recieving...",
                                   "Closing"};

constexpr const char* kQueryFailed = "Query failed";

// The greeting's words a lookup sends when the host set none.
constexpr const char* kDefaultUser = "clsCDDB";
constexpr const char* kDefaultHost = "localhost";
constexpr const char* kDefaultClient = "clsCDDB";
constexpr const char* kDefaultVersion = "v0.5";

// The exception in flight (only from inside a catch block) as a host sees it.
Error CurrentFailure() {
  try {
    throw;
  } catch (const Error& e) {
    return e;
  } catch (const std::exception& e) {
    return Error(ERR_UNEXPECTED, e.what());
  } catch (...) {
    return Error(ERR_UNEXPECTED, "An unknown failure");
  }
}

// A setting that goes into a command line, or names the server: unset, or one word.
const std::string& OneWord(const char* setting, const std::string& value) {
  if (!value.empty() && !clsFreeDB::IsWord(value))
    throw Error(LOOKUP_INVALID_SETTING,
                std::string("Invalid property value: ") + setting +
                    " must be one word, without spaces or control characters",
                "cFreeDB");
  return value;
}

const std::string& Or(const std::string& value, const std::string& fallback) {
  return value.empty() ? fallback : value;
}

}  // namespace

// Shared so that a running lookup keeps what it uses alive when the host destroys the
// control, or calls Init, from inside one of the lookup's events.
struct CORVANE_LOCAL cFreeDB::Impl : clsFreeDBEvents, std::enable_shared_from_this<cFreeDB::Impl> {
  explicit Impl(cFreeDBEvents* sink);

  clsManager drives;
  std::string driveId;
  std::shared_ptr<clsFreeDB> client;
  platform::OneShotTimer startTimer;

  // The host's settings; empty or 0 for those it left unset.
  std::string server, user, host, clientName, version;
  uint16_t port = 0;
  int32_t timeoutSeconds = clsFreeDB::kDefaultTimeOutMs / 1000;

  cFreeDBEvents* events;  // nullptr once the control is gone
  // From Query until the lookup's outcome is raised.
  bool asked = false;
  // Cancel came before the lookup began.
  bool cancelled = false;
  // The client of the exchange under way, while it runs.
  std::shared_ptr<clsFreeDB> running;
  std::string year, genre;

  void Status(int32_t state) override;
  void RunLookup();
  void Configure(clsFreeDB& c) const;
  // Raises one event on the sink, if there still is one; what the handler throws stays
  // there.
  template <class F>
  void Raise(F&& raise) {
    if (!events) return;
    try {
      raise(*events);
    } catch (...) {
    }
  }
  void RaiseError(int32_t number, const std::string& text) {
    Raise([&](cFreeDBEvents& e) { e.Error(number, text); });
  }
  // Reports the failure in flight under `prefix`; its number.
  int32_t ReportStep(const char* prefix) {
    Error e = CurrentFailure();
    RaiseError(e.Number(), prefix + e.Text());
    return e.Number();
  }
};

cFreeDB::Impl::Impl(cFreeDBEvents* sink)
    : startTimer(platform::EventContext::ThreadDefault(), kStartDelayMs,
                 [this] {
                   // Called from the event loop: nothing may escape into it.
                   try {
                     std::shared_ptr<Impl> self = shared_from_this();
                     self->RunLookup();
                   } catch (...) {
                   }
                 }),
      events(sink) {}

void cFreeDB::Impl::Status(int32_t state) {
  if (state < 0 || state >= int32_t(std::size(kStateTexts))) return;
  Raise([&](cFreeDBEvents& e) { e.State(kStateTexts[state]); });
}

void cFreeDB::Impl::Configure(clsFreeDB& c) const {
  c.CDDB_SERVER = Or(server, kDefaultServer);
  c.CDDB_PORT = port ? port : kDefaultPort;
  c.CDDB_USER = Or(user, kDefaultUser);
  c.CDDB_HOST = Or(host, kDefaultHost);
  c.CDDB_CLIENT = Or(clientName, kDefaultClient);
  c.CDDB_VERSION = Or(version, kDefaultVersion);
  c.TimeOut(timeoutSeconds);
  c.DriveID(driveId);
}

void cFreeDB::Impl::RunLookup() {
  std::shared_ptr<clsFreeDB> c = client;
  bool found = false;
  // Why it failed, after "Query failed: ".
  std::string reason =
      !c ? "the control is not initialised (call Init)" : "the lookup was cancelled";
  if (c && !cancelled) {
    running = c;
    try {
      Configure(*c);
      found = c->Query();
      reason = c->Failure();
    } catch (const std::exception& e) {
      found = false;
      reason = e.what();
    } catch (...) {
      found = false;
      reason = "an unexpected failure";
    }
    running.reset();
  }
  // The outcome's handler may ask for the next lookup.
  asked = false;
  if (!found) {
    std::string text = kQueryFailed;
    if (!reason.empty()) text.append(": ").append(reason);
    return RaiseError(LOOKUP_QUERY_FAILED, text);
  }

  // Taken now: a handler that starts another lookup or calls Init changes nothing here.
  std::string artist = c->Artist(), album = c->Album(), all = c->AllData();
  std::vector<std::string> titles;
  for (int16_t i = 1; i <= c->Tracks(); ++i) titles.push_back(c->Track(i));
  year = c->Year();
  genre = c->Genre();

  Raise([](cFreeDBEvents& e) { e.Done(); });
  Raise([&](cFreeDBEvents& e) { e.Album(album); });
  Raise([&](cFreeDBEvents& e) { e.Artist(artist); });
  Raise([&](cFreeDBEvents& e) { e.AllData(all); });
  for (size_t i = 0; i < titles.size(); ++i)
    Raise([&](cFreeDBEvents& e) { e.Track(artist, int16_t(i + 1), titles[i]); });
}

cFreeDB::cFreeDB(cFreeDBEvents* events) : impl_(std::make_shared<Impl>(events)) {}

cFreeDB::~cFreeDB() {
  Impl& c = *impl_;
  c.events = nullptr;
  c.startTimer.Disarm();
  if (c.running) c.running->CloseSocet();
}

int32_t cFreeDB::Init() {
  Impl& c = *impl_;
  int32_t last = 0;
  try {
    cCDROM::Create();
  } catch (...) {
    last = c.ReportStep("FunInit:");
  }
  try {
    c.client = std::make_shared<clsFreeDB>(impl_.get());
  } catch (...) {
    last = c.ReportStep("FunInit:");
  }
  bool found = false;
  try {
    found = c.drives.Init(false);
  } catch (...) {
    last = c.ReportStep("FunInit:");
  }
  if (!found) {
    // There is no host environment to unload the control: it stays, and its lookups fail.
    c.RaiseError(LOOKUP_NO_INTERFACES, "No interfaces found.");
    last = LOOKUP_NO_INTERFACES;
  }
  return last;
}

int32_t cFreeDB::DeInit() {
  Impl& c = *impl_;
  int32_t last = 0;
  try {
    c.drives.Goodbye();
  } catch (...) {
    last = c.ReportStep("FunDeInit:");
  }
  try {
    cCDROM::Release();
  } catch (...) {
    last = c.ReportStep("FunDeInit:");
  }
  return last;
}

bool cFreeDB::SetDrive(const std::string& sDrive) {
  Impl& c = *impl_;
  // A drive that is not a CD drive leaves none chosen, in the client too: the next lookup
  // must not find the previous drive's disc.
  c.driveId.clear();
  if (c.client) c.client->DriveID({});
  bool isCD = false;
  try {
    isCD = c.drives.IsCDVDDrive(sDrive);
  } catch (...) {
  }
  if (!isCD) return false;
  try {
    c.driveId = c.drives.DrvChr2DrvID(sDrive);
  } catch (...) {
  }
  if (c.client) c.client->DriveID(c.driveId);
  std::string id;
  try {
    id = c.client ? c.client->CDDBID() : cLookupTOC::Read(c.driveId, false).DiscID();
  } catch (...) {
    return true;
  }
  c.Raise([&](cFreeDBEvents& e) { e.CDDBID(id); });
  return true;
}

bool cFreeDB::Query() {
  Impl& c = *impl_;
  if (c.asked) return false;
  c.asked = true;
  c.cancelled = false;
  c.startTimer.Arm();
  return true;
}

int32_t cFreeDB::Cancel() {
  Impl& c = *impl_;
  if (c.asked && !c.running) c.cancelled = true;
  std::shared_ptr<clsFreeDB> target = c.running ? c.running : c.client;
  if (!target) return 0;
  try {
    target->CloseSocet();
  } catch (...) {
    return c.ReportStep("FunCloseSocet:");
  }
  return 0;
}

bool cFreeDB::IsConnected() {
  Impl& c = *impl_;
  try {
    return c.client && c.client->IsConnectedToInternet();
  } catch (...) {
    return false;
  }
}

void cFreeDB::TimeOut(int32_t seconds) {
  clsFreeDB::TimeOutMs(seconds);
  impl_->timeoutSeconds = seconds;
}

void cFreeDB::DataBaseServer(const std::string& s) {
  impl_->server = OneWord("DataBaseServer", s);
}
void cFreeDB::DataBasePort(uint16_t n) {
  impl_->port = n;
}
void cFreeDB::DataBaseUser(const std::string& s) {
  impl_->user = OneWord("DataBaseUser", s);
}
void cFreeDB::DataBaseHost(const std::string& s) {
  impl_->host = OneWord("DataBaseHost", s);
}
void cFreeDB::DataBaseClient(const std::string& s) {
  impl_->clientName = OneWord("DataBaseClient", s);
}
void cFreeDB::DataBaseVersion(const std::string& s) {
  impl_->version = OneWord("DataBaseVersion", s);
}

std::string cFreeDB::Year() const {
  return impl_->year;
}
std::string cFreeDB::Genre() const {
  return impl_->genre;
}

}  // namespace corvane
