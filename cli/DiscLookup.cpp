/*
 * Works out a disc's ID and asks a FreeDB server for its names, waiting for the answer on a main
 * loop. LookUp sets up the control, starts the query and runs the loop; Gatherer collects the
 * events and quits the loop on Done or Error, while StopWatch cancels the query after a stop
 * signal. What was gathered is then sorted into Found, NoEntry or Failed, the last two with a
 * reason. A corvane::Error from the settings becomes a Failed result too.
 */
#include "cli/DiscLookup.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>

#include <glib.h>

#include "cli/FileNames.h"
#include "cli/StopSignals.h"
#include "corvane/CdAudio.h"
#include "corvane/MainLoop.h"
#include "corvane/cFreeDB.h"

namespace corvane {

namespace cli {

// There is no default case, so a compiler can warn about an outcome added later. Failed leaves the
// switch and shares the last line with a value out of range.
const char* OutcomeWord(LookupResult::Outcome outcome) {
  switch (outcome) {
    case LookupResult::Outcome::Skipped:
      return "skipped";
    case LookupResult::Outcome::Found:
      return "found";
    case LookupResult::Outcome::NoEntry:
      return "no-entry";
    case LookupResult::Outcome::Failed:
      break;
  }
  return "failed";
}

// The ID is eight hex digits: the digit sum of the start times modulo 255, the length in seconds,
// the number of tracks. Tracks at blocks 0 and 13350 with the lead-out at 26850 start at 2 s and
// 180 s and end at 360 s. The sum is 2+1+8+0 = 11 and the length 358, so the ID is 0b016602.
std::string DiscId(const DiscLayout& disc) {
  // Times count from the disc's start, two seconds before block 0.
  constexpr int32_t kLeadIn = corvane::kCdLeadInFrames,
                    kFramesPerSecond = corvane::kCdFramesPerSecond;
  uint32_t digits = 0;
  for (const TrackLayout& track : disc.tracks)
    for (uint32_t seconds = uint32_t(track.start + kLeadIn) / kFramesPerSecond; seconds > 0;
         seconds /= 10)
      digits += seconds % 10;
  // Both times are cut to whole seconds before the subtraction. Subtracting frames first could
  // give a length one second off, and so another ID.
  const uint32_t length =
      uint32_t(disc.leadout + kLeadIn) / kFramesPerSecond -
      uint32_t(disc.tracks.empty() ? 0 : disc.tracks.front().start + kLeadIn) / kFramesPerSecond;
  const uint32_t id = (digits % 255) << 24 | length << 8 | uint32_t(disc.tracks.size());
  char text[16];
  std::snprintf(text, sizeof text, "%08x", id);
  return text;
}

namespace {

// The lookup control's events, gathered into a result; the loop ends with the outcome.
class Gatherer : public corvane::cFreeDBEvents {
 public:
  explicit Gatherer(corvane::MainLoop& loop) : loop_(loop) {}

  void Done() override {
    found = true;
    loop_.Quit();
  }
  void Error(int32_t, const std::string& text) override {
    error = text;
    loop_.Quit();
  }
  void State(const std::string& state) override { states.push_back(state); }
  void CDDBID(const std::string& id) override { discId = id; }
  void Artist(const std::string& text) override { artist = text; }
  void Album(const std::string& text) override { album = text; }
  void Track(const std::string&, int16_t number, const std::string& title) override {
    if (number < 1) return;
    // Titles need not come in order: one for track 3 arriving first makes three places, the first
    // two blank until their own titles come.
    if (titles.size() < size_t(number)) titles.resize(size_t(number));
    titles[size_t(number - 1)] = title;
  }
  void AllData(std::string& text) override { entry = text; }

  bool found = false;
  std::string error, discId, artist, album, entry;
  std::vector<std::string> states, titles;

 private:
  corvane::MainLoop& loop_;
};

std::string Lower(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The category of an entry: the second word of its status line ("210 rock 2a0b3c04 ...").
std::string CategoryOf(const std::string& entry) {
  // In a text without a line break find gives npos, and substr then takes all of it.
  std::istringstream line(entry.substr(0, entry.find('\n')));
  std::string code, category;
  line >> code >> category;
  return code == "210" ? category : "";
}

// A stop signal ends a lookup at once, not after the server's time-out: the loop the
// lookup runs on looks for one every 50 ms.
class StopWatch {
 public:
  explicit StopWatch(corvane::cFreeDB& lookup)
      : source_(g_timeout_source_new(50)), lookup_(lookup) {
    // The source keeps a bare pointer to this object. That is why copying is ruled out and why the
    // destructor removes the source.
    g_source_set_callback(source_, Tick, this, nullptr);
    g_source_attach(source_, g_main_context_get_thread_default());
  }
  ~StopWatch() {
    g_source_destroy(source_);
    g_source_unref(source_);
  }
  StopWatch(const StopWatch&) = delete;
  StopWatch& operator=(const StopWatch&) = delete;

 private:
  static gboolean Tick(gpointer self) {
    if (!StopSignals::Received()) return G_SOURCE_CONTINUE;
    try {
      static_cast<StopWatch*>(self)->lookup_.Cancel();
    } catch (const corvane::Error&) {
      // Cancel said why it could not close; the lookup ends at its time-out all the same.
    }
    // One Cancel is enough, so the timer takes itself off the loop; destroying the source again in
    // the destructor does no harm.
    return G_SOURCE_REMOVE;
  }

  GSource* source_;
  corvane::cFreeDB& lookup_;
};

}  // namespace

LookupRequest LookupRequest::From(const Args& args, char drive) {
  LookupRequest request;
  request.drive = drive;
  request.server = args.Text("--server");
  // 0 stands for an option that was not given: LookUp then leaves the control's port alone, or
  // takes kDefaultTimeout.
  request.port = args.Has("--port") ? args.Number("--port") : 0;
  request.timeout = args.Has("--timeout") ? args.Number("--timeout") : 0;
  return request;
}

LookupResult LookUp(const LookupRequest& request, const std::string& discId) {
  LookupResult result;
  result.discId = discId;
  // These three are destroyed in reverse order: the control goes before the object it reports to,
  // and that one before the loop it quits.
  corvane::MainLoop loop;
  Gatherer events(loop);
  corvane::cFreeDB lookup(&events);
  const long timeout = request.timeout > 0 ? request.timeout : kDefaultTimeout;
  try {
    lookup.TimeOut(int32_t(timeout));
    if (!request.server.empty()) lookup.DataBaseServer(request.server);
    if (request.port > 0) lookup.DataBasePort(uint16_t(request.port));
    lookup.DataBaseClient("corvane");
    lookup.DataBaseVersion(CORVANE_VERSION);
  } catch (const corvane::Error& e) {
    result.outcome = LookupResult::Outcome::Failed;
    result.reason = e.what();
    return result;
  }
  lookup.Init();
  if (!lookup.SetDrive(std::string(1, request.drive))) {
    result.outcome = LookupResult::Outcome::Failed;
    result.reason = "the lookup cannot read the disc in drive " + std::string(1, request.drive) + ":";
    return result;
  }
  const auto started = std::chrono::steady_clock::now();
  // The loop runs only if Query reports success, as otherwise it might wait for an event that does
  // not come. A signal received by now skips the query altogether.
  if (StopSignals::Received() == 0 && lookup.Query()) {
    StopWatch watch(lookup);
    loop.Run();
  }
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // An ID reported by the control replaces the one passed in, in lower case as DiscId writes it.
  if (!events.discId.empty()) result.discId = Lower(events.discId);
  if (events.found) {
    result.outcome = LookupResult::Outcome::Found;
    result.category = CategoryOf(events.entry);
    // Blanks at the ends (a value of nothing but an escaped line break) name nothing.
    const auto clean = [](const std::string& text) {
      std::string out = Printable(text);
      // In a text of blanks alone the search gives npos and this erase empties it. The next search
      // gives npos again, npos + 1 is 0, and there is nothing left to erase.
      out.erase(0, out.find_first_not_of(' '));
      out.erase(out.find_last_not_of(' ') + 1);
      return out;
    };
    result.artist = clean(events.artist);
    result.album = clean(events.album);
    for (const std::string& title : events.titles) result.titles.push_back(clean(title));
    result.year = clean(lookup.Year());
    result.genre = clean(lookup.Genre());
    return result;
  }
  // A server that answered the query and then sent no entry had none.
  const auto saw = [&](const char* state) {
    return std::find(events.states.begin(), events.states.end(), state) != events.states.end();
  };
  const std::string server = request.server.empty() ? corvane::cFreeDB::kDefaultServer : request.server;
  // The lookup's own account, "Query failed: the server refused the hello: ..."; it names
  // the server as "the server".
  static constexpr char kFailed[] = "Query failed: ";
  // sizeof counts the end mark as well, hence the 1 taken off: the prefix is 14 characters long.
  std::string told = events.error.rfind(kFailed, 0) == 0 ? events.error.substr(sizeof kFailed - 1)
                                                          : events.error;
  // The search goes on behind the inserted name, so a server whose own name contains "the server"
  // does not keep the loop going for ever.
  for (size_t at = told.find("the server"); at != std::string::npos;
       at = told.find("the server", at + server.size()))
    told.replace(at, std::strlen("the server"), server);
  // With no error text, an entry counts as missing if "Parsing" was reported without
  // "Recieving..." and before the time-out. With one, it has to quote an answer that begins with
  // 202. The state words are compared letter for letter, so they must stay spelled as the control
  // reports them.
  const bool none = told.empty() ? saw("Parsing") && !saw("Recieving...") && took < double(timeout)
                                 : told.find(" answered the query with \"202") != std::string::npos;
  if (none) {
    result.outcome = LookupResult::Outcome::NoEntry;
    result.reason = server + " has no entry for disc " + result.discId;
  } else {
    const std::string port = std::to_string(request.port > 0 ? request.port
                                                             : corvane::cFreeDB::kDefaultPort);
    result.outcome = LookupResult::Outcome::Failed;
    // The order matters: a signal is named first, whatever else the broken-off query left behind.
    // The control's own text comes next, and the reason is worked out from the time taken and the
    // states only when there is no such text.
    if (StopSignals::Received())
      result.reason = "stopped by signal " + std::to_string(StopSignals::Received());
    else if (!told.empty())
      result.reason = told;
    else if (took >= double(timeout))
      result.reason = server + " did not answer within " + std::to_string(timeout) + " s";
    else if (events.states.empty())
      result.reason = "cannot reach " + server + " at port " + port;
    else
      result.reason = server + " ended the exchange before it sent an entry";
  }
  return result;
}

}  // namespace cli

}  // namespace corvane
