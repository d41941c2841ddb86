/*
 * Runs the exchange as a state machine fed by socket and timer callbacks, while Query waits in the
 * event context for done_ or for a dead socket. OnDataArrival appends to received_, Advance cuts
 * whole replies off its front, and Handle judges each by the current state and sends the next
 * command or ends the exchange. failure_ keeps the first cause noted. Only a 210 entry received to
 * its end sets entryComplete_, and only then does Query parse, so a failed lookup leaves the
 * earlier results as they were.
 */
#include "lookup/clsFreeDB.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "corvane/Error.h"
#include "platform/loop/EventContext.h"
#include "platform/net/Connectivity.h"

namespace corvane {

namespace {

constexpr const char* kCRLF = "\r\n";
constexpr const char* kSource = "clsFreeDB";

// The first line of a reply, without its line end.
std::string FirstLine(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Lines without their line ends (CR LF, or LF alone).
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a line feed still counts; start then passes the size and the loop ends.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  size_t start = 0;
  while ((start = line.find_first_not_of(' ', start)) != std::string::npos) {
    // Runs of spaces give no empty words, and min turns the npos after the last word into the
    // line's end.
    size_t end = std::min(line.find(' ', start), line.size());
    words.push_back(line.substr(start, end - start));
    start = end;
  }
  return words;
}

std::string Trim(const std::string& text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool Positive(const std::string& code) {
  return code == "200" || code == "201";
}

// The category and the disc ID go into a command line: only a plain word and exactly eight
// hexadecimal digits may.
bool IsCategory(const std::string& word) {
  return !word.empty() && word.size() <= 64 && std::all_of(word.begin(), word.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
  });
}

bool IsDiscID(const std::string& word) {
  return word.size() == 8 && std::all_of(word.begin(), word.end(), [](char c) {
           return std::isxdigit(static_cast<unsigned char>(c));
         });
}

// ISO-8859-1 is the first 256 code points: each byte from 0x80 on takes two in UTF-8.
std::string Utf8FromLatin1(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      // The top two bits go into the lead byte, the low six into the second: 0xE9 becomes 0xC3
      // 0xA9.
      out += char(0xC0 | byte >> 6);
      out += char(0x80 | (byte & 0x3F));
    }
  }
  return out;
}

// The entry format's escapes in a value: "\n" a line end, "\t" a tab, "\\" a backslash.
// Applied to joined values, since a long value may be split inside an escape.
std::string Unescape(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    // A backslash at the very end has no partner and is kept as it stands.
    char next = i + 1 < value.size() ? value[i + 1] : '\0';
    if (value[i] == '\\' && (next == 'n' || next == 't' || next == '\\')) {
      out += next == 'n' ? '\n' : next == 't' ? '\t' : '\\';
      // The second character is used up too, so that backslash, backslash, n gives one backslash
      // and an n, not a backslash and a line end.
      ++i;
    } else {
      out += value[i];
    }
  }
  return out;
}

// Whether text[from, to) is the line holding only a period (its CR allowed).
bool IsTerminator(const std::string& text, size_t from, size_t to) {
  size_t length = to - from;
  if (length > 0 && text[to - 1] == '\r') --length;
  return length == 1 && text[from] == '.';
}

}  // namespace

clsFreeDB::clsFreeDB(clsFreeDBEvents* events) : socket_(this), watchdog_(this), events_(events) {}

clsFreeDB::~clsFreeDB() {
  StopWatchdog();
  CloseNow();
}

int32_t clsFreeDB::TimeOutMs(int32_t seconds) {
  // Tested before the multiplication: 2147483 s gives 2147483000 ms, which fits, while 2147484 s
  // would overflow.
  if (seconds < 1 || seconds > kMaxTimeOutSeconds)
    throw Error(ERR_INVALID_PROPERTY,
                "Invalid property value: TimeOut must be 1 to " +
                    std::to_string(kMaxTimeOutSeconds) + " seconds, not " + std::to_string(seconds),
                kSource);
  return seconds * 1000;
}

int32_t clsFreeDB::TimeOut() const {
  return (TimeOut_ + 500) / 1000;
}

void clsFreeDB::TimeOut(int32_t seconds) {
  TimeOut_ = TimeOutMs(seconds);
}

bool clsFreeDB::IsWord(const std::string& text) {
  return !text.empty() && std::none_of(text.begin(), text.end(), [](char c) {
    // The cast matters where char is signed: without it, bytes from 0x80 on would be negative and
    // count as control characters.
    return c == ' ' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
  });
}

std::string clsFreeDB::CDDBID() const {
  return cLookupTOC::Read(DriveID_, false).DiscID();
}

bool clsFreeDB::IsConnectedToInternet() const {
  uint32_t flags = 0;
  char name[513] = {};
  return InternetGetConnectedStateExA(&flags, name, 512, 0) != 0;
}

std::string clsFreeDB::Track(int16_t trk) const {
  if (trk < 1 || trk > Tracks()) return {};
  // Tracks count from 1, the entry's TTITLE numbers from 0: track 1 is titles_[0].
  return titles_[size_t(trk - 1)];
}

bool clsFreeDB::Query() {
  // Left before failure_ is cleared, so a nested call does not disturb what the running Query has
  // noted.
  if (busy_) return false;
  failure_.clear();
  busy_ = true;
  // Clears busy_ on every way out, an exception from the wait included; otherwise each later Query
  // would be refused.
  struct Idle {
    bool& busy;
    ~Idle() { busy = false; }
  } idle{busy_};

  done_ = false;
  state_ = STATE_GREETING;
  reply_.clear();
  received_.clear();
  scanned_ = 0;
  entryComplete_ = false;
  toc_ = cLookupTOC::Read(DriveID_, true);
  if (toc_.Tracks() == 0) {
    failure_ = DriveID_.empty() ? "no drive is chosen" : "the drive holds no disc it can read";
    return false;
  }

  // A space would shift the hello's words, a line end add a command of its own.
  for (const std::string* word : {&CDDB_USER, &CDDB_HOST, &CDDB_CLIENT, &CDDB_VERSION})
    if (!IsWord(*word)) {
      failure_ = "the greeting's user, host, client and version must each be one word";
      return false;
    }

  platform::EventContext context = platform::EventContext::ThreadDefault();
  try {
    // Started ahead of Connect, so that the time spent connecting is bounded as well.
    RestartWatchdog();
  } catch (const std::exception& e) {
    // Without its watchdog a silent server would hold the lookup for ever.
    failure_ = std::string("the lookup's timer cannot be started: ") + e.what();
    return false;
  }
  try {
    socket_.Connect(CDDB_SERVER, int32_t(CDDB_PORT));
  } catch (const std::exception& e) {
    // The socket has ended in its error state, which ends the wait.
    if (failure_.empty())
      failure_.append("cannot connect to ")
          .append(CDDB_SERVER)
          .append(" port ")
          .append(std::to_string(CDDB_PORT))
          .append(": ")
          .append(e.what());
  }
  // done_ alone is not enough: OnError only notes a text and a Connect that throws sets no flag,
  // so the socket's state must be able to end the loop too.
  while (!done_) {
    int32_t s = socket_.State();
    if (s == CSocket::STATE_CLOSED || s == CSocket::STATE_ERROR) break;
    context.Wait();
  }
  StopWatchdog();
  CloseNow();
  if (!entryComplete_) {
    if (failure_.empty()) failure_ = "the exchange with the server ended early " + Waiting();
    return false;
  }
  // A handler that calls CloseSocet on the final Status stores a cancellation although the entry
  // is complete; the entry wins.
  failure_.clear();
  ParseReply();
  return true;
}

void clsFreeDB::CloseSocet() {
  // A running lookup goes through Fail, which sets done_ and so lets Query's wait return; without
  // a lookup nobody waits and there is no failure to keep.
  if (busy_)
    Fail("the lookup was cancelled");
  else
    CloseNow();
}

void clsFreeDB::OnConnect() {
  if (state_ != STATE_FINISHED) state_ = STATE_GREETING;
}

void clsFreeDB::OnDataArrival(int32_t) {
  std::string text;
  // Taken from the socket before the tests, even when the exchange is over and the text is then
  // dropped.
  socket_.GetData(text);
  if (!busy_ || done_ || state_ == STATE_FINISHED) return;
  // Measured before appending, so received_ itself never grows past the limit; exactly 4194304
  // bytes still pass.
  if (received_.size() + text.size() > kMaxReplyBytes) {
    bool lines = received_.find('\n') != std::string::npos;
    return Fail(std::string("the server sent more than ")
                    .append(std::to_string(kMaxReplyBytes >> 20))
                    .append(lines ? " MiB without ending its reply " : " MiB without a line end ")
                    .append(Waiting()));
  }
  received_ += text;
  try {
    // Each arrival starts the countdown anew: the limit is on silence, not on the length of the
    // whole exchange.
    RestartWatchdog();
  } catch (const std::exception& e) {
    return Fail(std::string("the lookup's timer cannot be started: ") + e.what());
  }
  if (state_ == STATE_READ) RaiseStatus(STATE_READ);
  Advance();
}

void clsFreeDB::OnClose() {
  if (done_) return;
  // state_ is left alone here, unlike in EndExchange, so that the failure text and the Status
  // event both tell which step the close cut short.
  done_ = true;
  if (failure_.empty()) failure_ = "the server closed the connection " + Waiting();
  StopWatchdog();
  RaiseStatus(state_);
}

void clsFreeDB::OnError(int16_t, const std::string& Description, int32_t, const std::string&,
                        const std::string&, int32_t, bool&) {
  if (!busy_ || !failure_.empty()) return;
  // Before the greeting the failure is the connection's; later, the connection broke.
  if (state_ == STATE_GREETING && received_.empty())
    failure_.append("cannot connect to ")
        .append(CDDB_SERVER)
        .append(" port ")
        .append(std::to_string(CDDB_PORT))
        .append(": ")
        .append(Description);
  else
    failure_.append("the connection to the server failed ")
        .append(Waiting())
        .append(": ")
        .append(Description);
}

void clsFreeDB::Timer() {
  // The first tick is final: unless the exchange is over already, Fail ends it and stops the
  // watchdog.
  Fail(std::string("nothing came from the server for ")
           .append(std::to_string(TimeOut()))
           .append(" s ")
           .append(Waiting()));
}

std::string clsFreeDB::Waiting() const {
  // Indexed by state_, so the order must follow STATE_GREETING to STATE_READ.
  static const char* const kWaiting[] = {
      "(waiting for the greeting)", "(waiting for the answer to the hello)",
      "(waiting for the answer to the query)", "(waiting for the entry)"};
  if (state_ == STATE_READ && !received_.empty()) return "(waiting for the rest of the entry)";
  if (state_ < 0 || state_ >= int32_t(std::size(kWaiting))) return "(at the end of the exchange)";
  return kWaiting[state_];
}

std::string clsFreeDB::Refusal(const std::string& told, const std::string& what,
                               const std::string& reply) {
  std::string line = FirstLine(reply);
  bool reply3 = line.size() >= 3 && std::all_of(line.begin(), line.begin() + 3, [](char c) {
                  return std::isdigit(static_cast<unsigned char>(c));
                });
  bool printable = std::all_of(line.begin(), line.end(), [](char c) {
    return static_cast<unsigned char>(c) >= 0x20 && c != 0x7F;
  });
  if (!reply3 || !printable) return "the server's answer to " + what + " is no CDDB reply";
  constexpr size_t kLongest = 200;
  // Cut while still one byte per character; after the conversion to UTF-8 the cut could split a
  // character.
  if (line.size() > kLongest) line = line.substr(0, kLongest) + "...";
  return told + "\"" + Utf8FromLatin1(line) + "\"";
}

void clsFreeDB::Fail(const std::string& reason) {
  if (failure_.empty()) failure_ = reason;
  EndExchange();
}

void clsFreeDB::Advance() {
  // Data that arrives while a handler called from the loop below serves the event context is only
  // appended; the outer loop finds it on its next turn.
  if (advancing_) return;
  advancing_ = true;
  // One arrival may hold several replies, or only part of one, so the loop goes on until no whole
  // reply is left.
  while (!done_ && state_ != STATE_FINISHED) {
    std::optional<size_t> end = ReplyEnd();
    if (!end) break;
    std::string reply = received_.substr(0, *end);
    received_.erase(0, *end);
    int32_t before = state_;
    // The read state was reported by OnDataArrival already, once per arrival.
    if (before != STATE_READ) {
      RaiseStatus(before);
      // The handler ended the exchange.
      if (done_ || state_ != before) break;
    }
    Handle(before, reply);
  }
  advancing_ = false;
}

std::optional<size_t> clsFreeDB::ReplyEnd() {
  size_t eol = received_.find('\n');
  if (eol == std::string::npos) return std::nullopt;
  std::string code = received_.substr(0, 3);
  // Every other pairing of state and code ends at its first line end; waiting for a period after a
  // one-line refusal would last until the watchdog.
  bool list = (state_ == STATE_QUERY && code == "211") || (state_ == STATE_READ && code == "210");
  if (!list) return eol + 1;
  // The first search starts after the status line, later ones where the last stopped, so a long
  // entry is not searched from its start at each arrival.
  size_t from = std::max(scanned_, eol + 1);
  for (;;) {
    size_t next = received_.find('\n', from);
    if (next == std::string::npos) {
      // Keeps the start of the unfinished line, not the end of the data, since the period and its
      // line end may come in separate arrivals.
      scanned_ = from;
      return std::nullopt;
    }
    if (IsTerminator(received_, from, next)) {
      // The caller erases this reply, after which the old position would point into the next one.
      scanned_ = 0;
      return next + 1;
    }
    from = next + 1;
  }
}

void clsFreeDB::Handle(int32_t state, const std::string& reply) {
  std::string code = reply.substr(0, 3);
  switch (state) {
    case STATE_GREETING:
      if (!Positive(code))
        return Fail(Refusal("the server refused the connection: ", "the greeting", reply));
      return Send("cddb hello " + CDDB_USER + " " + CDDB_HOST + " " + CDDB_CLIENT + " " +
                      CDDB_VERSION + kCRLF,
                  STATE_HELLO);
    case STATE_HELLO:
      if (!Positive(code))
        return Fail(Refusal("the server refused the hello: ", "the hello", reply));
      return Send("cddb query " + toc_.QueryArguments() + kCRLF, STATE_QUERY);
    case STATE_QUERY: {
      std::optional<std::string> read = ReadCommand(reply);
      if (!read) return Fail(Refusal("the server answered the query with ", "the query", reply));
      return Send(*read, STATE_READ);
    }
    case STATE_READ:
      // 401 no such entry, 402 server error, 403 corrupt, 409 no handshake: nothing follows.
      if (code == "210") {
        // Only stored here; Query parses it once the connection is closed.
        reply_ = reply;
        entryComplete_ = true;
        return EndExchange();
      }
      return Fail(Refusal("the server answered the read with ", "the read", reply));
    default:
      return;
  }
}

std::optional<std::string> clsFreeDB::ReadCommand(const std::string& reply) const {
  std::string code = reply.substr(0, 3);
  std::vector<std::string> words;
  if (code == "200") {
    // "200 category discid title": the first word is the code.
    words = Words(FirstLine(reply));
    if (words.size() < 3) return std::nullopt;
    // Both reply forms now start with the category and the disc ID: "200 rock 940a6b0c Title"
    // leads to "cddb read rock 940a6b0c".
    words.erase(words.begin());
  } else if (code == "211") {
    // The first match is the line after the status line.
    std::vector<std::string> lines = Lines(reply);
    if (lines.size() < 2) return std::nullopt;
    words = Words(lines[1]);
  } else {
    // 202 no match, 403 corrupt entry, 409 no handshake, and any other.
    return std::nullopt;
  }
  // A 211 list without matches has its period as second line, a single word, and is refused here.
  if (words.size() < 2 || !IsCategory(words[0]) || !IsDiscID(words[1])) return std::nullopt;
  return "cddb read " + words[0] + " " + words[1] + kCRLF;
}

void clsFreeDB::Send(const std::string& command, int32_t next) {
  // Moved on before sending, so that a failed send, or an event raised during it, already finds
  // the new state.
  state_ = next;
  try {
    socket_.SendData(command);
  } catch (const std::exception& e) {
    Fail(std::string("cannot send to the server: ") + e.what());
  }
}

void clsFreeDB::EndExchange() {
  if (done_) return;
  // Set before the close and the event: an OnClose raised by closing is then ignored, and a
  // handler's CloseSocet finds nothing left to end.
  done_ = true;
  state_ = STATE_FINISHED;
  StopWatchdog();
  CloseNow();
  RaiseStatus(STATE_FINISHED);
}

void clsFreeDB::CloseNow() {
  // The first close of a connected socket only ends sending; the second lets it go.
  socket_.CloseSocket();
  if (socket_.State() == CSocket::STATE_CLOSING) socket_.CloseSocket();
}

void clsFreeDB::RestartWatchdog() {
  // Switched off first because enabling a running timer changes nothing, and a new Interval on a
  // running one would start it an extra time.
  watchdog_.Enabled(false);
  watchdog_.Interval(TimeOut_);
  watchdog_.Enabled(true);
}

void clsFreeDB::StopWatchdog() {
  // Also runs in the destructor and on the way out of Query, where an exception must not replace
  // the outcome.
  try {
    watchdog_.Enabled(false);
  } catch (...) {
  }
}

void clsFreeDB::RaiseStatus(int32_t state) {
  if (!events_) return;
  // An exception let through here would leave Advance with advancing_ still set, and every later
  // call would return at once.
  try {
    events_->Status(state);
  } catch (...) {
  }
}

void clsFreeDB::ParseReply() {
  // One slot more than there are tracks, since Tracks() gives the size less one: 12 tracks make 13
  // slots.
  titles_.assign(size_t(toc_.Tracks()) + 1, std::string());
  AllData_ = Utf8FromLatin1(reply_);
  std::string title, year, genre;
  for (const std::string& line : Lines(AllData_)) {
    bool status = line.size() >= 3 && std::all_of(line.begin(), line.begin() + 3, [](char c) {
                    return std::isdigit(static_cast<unsigned char>(c));
                  });
    if (status || line.empty() || line[0] == '#' || line[0] == '.' || Trim(line).empty()) continue;
    // Split at the first equals sign only, so a value may hold more of them.
    size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string key = Trim(line.substr(0, equals));
    std::transform(key.begin(), key.end(), key.begin(),
                   [](char c) { return char(std::toupper(static_cast<unsigned char>(c))); });
    // Pieces are joined untrimmed: the database splits long values anywhere, spaces too.
    std::string value = line.substr(equals + 1);
    if (key == "DTITLE") {
      title += value;
    } else if (key == "DYEAR") {
      year += value;
    } else if (key == "DGENRE") {
      // Lengths 7 to 9 leave one to three characters for the number; a bare TTITLE is passed over.
      genre += value;
    } else if (key.rfind("TTITLE", 0) == 0 && key.size() > 6 && key.size() <= 9) {
      size_t n = 0;
      const char* first = key.data() + 6;
      const char* last = key.data() + key.size();
      auto [end, error] = std::from_chars(first, last, n);
      // The number must fill the rest of the key and lie within the array, so TTITLE1X is ignored;
      // a repeated key continues its title.
      if (error == std::errc() && end == last && n < titles_.size()) titles_[n] += value;
    }
  }
  // Unescaped first, so that a tab written as an escape at either end is trimmed too.
  for (std::string& t : titles_) t = Trim(Unescape(t));
  // The format separates the two by " / ", so that a name like AC/DC stays whole; an entry
  // written without the spaces splits at its first "/".
  size_t slash = title.find(" / ");
  // With npos this sum wraps round, but the branch below then sets it anew.
  size_t after = slash + 3;
  if (slash == std::string::npos) {
    slash = title.find('/');
    after = slash + 1;
  }
  if (slash == std::string::npos) {
    // The database's convention: a title without "/" names artist and album alike.
    Artist_ = Album_ = Trim(Unescape(title));
  } else {
    // "AC/DC / Live" has slash 5 and after 8, giving "AC/DC" and "Live".
    Artist_ = Trim(Unescape(title.substr(0, slash)));
    Album_ = Trim(Unescape(title.substr(after)));
  }
  year_ = Trim(Unescape(year));
  genre_ = Trim(Unescape(genre));
}

}  // namespace corvane
