/*
 * Fetches one address with a GET over GIO's asynchronous streams and hands the result to a
 * callback on the given event context. Start connects and each step launches the next from its
 * completion: Connected writes the request, Written begins reading, and ReadSome feeds a Response
 * until it wants no more. Answered then either goes back to Start for a redirection or passes a
 * Reply to Finish, which queues Tell to call the owner. Each pending operation holds a shared
 * pointer to the Transfer, so the HttpGet may be destroyed at any time. The flag `over` tells late
 * completions to do nothing but clean up.
 */
#include "platform/net/HttpGet.h"

#include <gio/gio.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>

namespace corvane {

namespace platform {

namespace {

constexpr size_t kReadBytes = 16 * 1024;
// What an answer's header, a chunk's size line and the redirections may amount to.
constexpr size_t kMaxHeaderBytes = 64 * 1024;
constexpr size_t kMaxLineBytes = 4 * 1024;
constexpr int kMaxRedirections = 5;

std::string Lower(std::string s) {
  // The cast matters: tolower is undefined for a negative char, which bytes above 127 can be.
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// A number of digits in `base` that fits 60 bits; nothing for anything else.
std::optional<uint64_t> Number(const std::string& text, int base) {
  // Fifteen hexadecimal digits are 60 bits, so neither n nor a later sum with a body size can
  // overflow. "1a" in base 16 gives 1 * 16 + 10 = 26.
  if (text.empty() || text.size() > 15) return std::nullopt;
  uint64_t n = 0;
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    int d = std::isdigit(u)                  ? c - '0'
            : base == 16 && std::isxdigit(u) ? std::tolower(u) - 'a' + 10
                                             : -1;
    if (d < 0) return std::nullopt;
    n = n * uint64_t(base) + uint64_t(d);
  }
  return n;
}

// The redirection statuses a GET follows.
bool Redirection(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The answer as it arrives: the status line and header, then the body by its length, in
// chunks, or up to the end of the connection.
class Response {
 public:
  explicit Response(size_t maxBody) : max_(maxBody) {}

  // The next bytes of the connection. False once no more are wanted (the answer is whole,
  // or wrong).
  bool Take(const uint8_t* p, size_t n) {
    // Each Take function answers how many bytes it used and may change the state, so one read can
    // hold the header, several chunks and the trailer.
    while (n > 0 && state_ != State::Over) {
      size_t used = state_ == State::Head   ? TakeHead(p, n)
                    : state_ == State::Body ? TakeBody(p, n)
                                            : TakeLine(p, n);
      p += used;
      n -= used;
    }
    return state_ != State::Over;
  }

  // The connection ended.
  void End() {
    if (state_ == State::Over) return;
    // Without a length and outside a chunk, the closing of the connection is the regular end of
    // the body. In each other unfinished state the answer was cut short.
    if (state_ == State::Body && !length_ && chunkLeft_ == 0) return Finish();
    if (state_ == State::Head)
      return Fail(head_.empty() ? "the server closed the connection without an answer"
                                : "the server closed the connection inside the answer's header");
    if (state_ == State::Body && length_)
      return Fail("the server closed the connection after " + std::to_string(body_.size()) +
                  " of " + std::to_string(*length_) + " bytes");
    Fail("the server closed the connection inside a chunk of the answer");
  }

  bool Failed() const { return !error_.empty(); }
  const std::string& Error() const { return error_; }
  int Status() const { return status_; }
  const std::string& Reason() const { return reason_; }
  const std::string& Location() const { return location_; }
  bool TooLarge() const { return tooLarge_; }
  std::vector<uint8_t>& Body() { return body_; }

 private:
  enum class State { Head, Body, ChunkSize, ChunkEnd, Trailer, Over };

  void Fail(const std::string& why) {
    error_ = why;
    state_ = State::Over;
  }
  void Finish() { state_ = State::Over; }
  // Too large is not a failure: error_ stays empty, so the owner still gets the status, with
  // tooLarge set and no body.
  void Overflow() {
    tooLarge_ = true;
    body_.clear();
    Finish();
  }

  size_t TakeHead(const uint8_t* p, size_t n) {
    // Bytes kept from earlier calls must not be counted as used now. With 10 bytes kept and the
    // blank line found at 30, the result is 30 + 4 - 10 = 24, and the rest of p is body.
    size_t before = head_.size();
    head_.append(reinterpret_cast<const char*>(p), n);
    size_t end = head_.find("\r\n\r\n"), mark = 4;
    if (end == std::string::npos) {
      end = head_.find("\n\n");
      mark = 2;
    }
    if (end == std::string::npos) {
      if (head_.size() > kMaxHeaderBytes) Fail("the answer's header is too long");
      return n;
    }
    std::string head = head_.substr(0, end);
    // Emptied before parsing, because an interim answer leaves the state at Head and the next
    // header has to start from nothing.
    head_.clear();
    ParseHead(head);
    return end + mark - before;
  }

  void ParseHead(const std::string& head) {
    std::vector<std::string> lines;
    // The <= makes even an empty header yield one line, so lines[0] exists. A last line without a
    // newline ends at head.size().
    for (size_t at = 0; at <= head.size();) {
      size_t eol = std::min(head.find('\n', at), head.size());
      std::string line = head.substr(at, eol - at);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      at = eol + 1;
    }
    // HTTP/1.x NNN reason
    const std::string& first = lines[0];
    // In "HTTP/1.1 200 OK" the space is at 8, the status at 9 to 11 and the reason from 12 on. The
    // size check also keeps substr(12) in range when there is no reason.
    if (first.rfind("HTTP/1.", 0) != 0 || first.size() < 12 || first[8] != ' ' ||
        !Number(first.substr(9, 3), 10))
      return Fail("the server's answer is not HTTP");
    status_ = int(*Number(first.substr(9, 3), 10));
    reason_ = Trim(first.substr(12));
    std::optional<uint64_t> length;
    bool chunked = false;
    for (size_t i = 1; i < lines.size(); ++i) {
      size_t colon = lines[i].find(':');
      if (colon == std::string::npos) continue;
      std::string name = Lower(Trim(lines[i].substr(0, colon)));
      std::string value = Trim(lines[i].substr(colon + 1));
      if (name == "content-length") {
        auto n = Number(value, 10);
        // A repeated length is accepted when both values agree; two different ones fail the
        // answer.
        if (!n || (length && *length != *n)) return Fail("the answer's length is not a number");
        length = n;
      } else if (name == "transfer-encoding") {
        chunked = Lower(value).find("chunked") != std::string::npos;
      } else if (name == "location") {
        location_ = value;
      }
    }
    // An interim answer: the real one follows.
    if (status_ >= 100 && status_ < 200) return;
    // Only a success carries a body worth reading.
    if (status_ < 200 || status_ >= 300 || status_ == 204) return Finish();
    // Chunked framing wins over a length given beside it. length_ then stays empty, so that
    // TakeBody counts by chunkLeft_ alone.
    if (chunked) {
      state_ = State::ChunkSize;
    } else if (length) {
      length_ = length;
      // An announced length above the limit ends the answer before any of the body is stored;
      // exactly max_ bytes are still accepted.
      if (*length > max_) return Overflow();
      if (*length == 0) return Finish();
      state_ = State::Body;
    } else {
      state_ = State::Body;  // up to the end of the connection
    }
  }

  size_t TakeBody(const uint8_t* p, size_t n) {
    uint64_t want = n;
    // Never takes more than belongs to the body or chunk: with a length of 10 and 6 bytes stored,
    // 4 are taken from a read of 100.
    if (length_) want = std::min<uint64_t>(want, *length_ - body_.size());
    if (chunkLeft_) want = std::min<uint64_t>(want, chunkLeft_);
    // Catches a body without a length that outgrows the limit. Answering n drops the rest of the
    // read.
    if (body_.size() + want > max_) {
      Overflow();
      return n;
    }
    body_.insert(body_.end(), p, p + want);
    if (chunkLeft_) {
      chunkLeft_ -= want;
      // The line break after a chunk's data is not part of its size and is consumed as a line of
      // its own.
      if (chunkLeft_ == 0) state_ = State::ChunkEnd;
    } else if (length_ && body_.size() == *length_) {
      Finish();
    }
    return size_t(want);
  }

  // The lines of chunked framing: a chunk's size, the end of its data, the trailer.
  size_t TakeLine(const uint8_t* p, size_t n) {
    const uint8_t* eol = static_cast<const uint8_t*>(std::memchr(p, '\n', n));
    // A line may be split over several reads. Without a newline all n bytes are used and wait in
    // line_ for the next call.
    size_t used = eol ? size_t(eol - p) + 1 : n;
    line_.append(reinterpret_cast<const char*>(p), used);
    if (line_.size() > kMaxLineBytes) {
      Fail("a chunk of the answer is malformed");
      return n;
    }
    if (!eol) return used;
    std::string line = Trim(line_.substr(0, line_.find_first_of("\r\n")));
    line_.clear();
    if (state_ == State::ChunkEnd) {
      if (!line.empty()) return Fail("a chunk of the answer is malformed"), used;
      state_ = State::ChunkSize;
    } else if (state_ == State::Trailer) {
      if (line.empty()) Finish();
    } else if (auto size = Number(Trim(line.substr(0, line.find(';'))), 16); !size) {
      Fail("a chunk of the answer is malformed");
    } else if (*size == 0) {
      // A chunk of size 0 is the last one. Trailer lines after it are ignored until an empty line
      // ends the answer.
      state_ = State::Trailer;
    } else if (body_.size() + *size > max_) {
      // The announced size is enough to decide, so no byte of a chunk that would pass the limit is
      // stored.
      Overflow();
    } else {
      // A size line "1a;x=y" sets 26 here, since the part from the ';' on is cut off before the
      // number is read.
      chunkLeft_ = *size;
      state_ = State::Body;
    }
    return used;
  }

  size_t max_;
  State state_ = State::Head;
  std::string head_, line_;
  int status_ = 0;
  std::string reason_, location_, error_;
  // Set only for a body delimited by Content-Length; empty for a chunked one or one that runs to
  // the end of the connection.
  std::optional<uint64_t> length_;
  // Bytes of the current chunk still to come. TakeBody reads 0 as "not in a chunk", so the Body
  // state is entered for a chunk only with a size above 0.
  uint64_t chunkLeft_ = 0;
  bool tooLarge_ = false;
  std::vector<uint8_t> body_;
};

}  // namespace

// One fetch with its redirections. It must be owned by a shared_ptr, because Hold uses
// shared_from_this, and it lives until the HttpGet and the last pending operation have let go.
struct HttpGet::Transfer : std::enable_shared_from_this<HttpGet::Transfer> {
  Transfer(const EventContext& c, size_t maxBody, unsigned timeout, Done d)
      : context(c), max(maxBody), timeoutSeconds(timeout), done(std::move(d)) {}
  ~Transfer() {
    Close();
    g_object_unref(cancellable);
  }

  EventContext context;
  size_t max;
  unsigned timeoutSeconds;
  Done done;
  GCancellable* cancellable = g_cancellable_new();
  GSocketClient* client = nullptr;
  GSocketConnection* connection = nullptr;
  // url is the base for a relative redirection. GIO does not copy the request while writing it, so
  // it must stay unchanged until Written.
  std::string url, request;
  // The pending read writes straight into this memory, so it must not be resized and only one read
  // may run at a time.
  std::vector<uint8_t> buffer = std::vector<uint8_t>(kReadBytes);
  std::optional<Response> response;
  int redirections = 0;
  // Set by Finish or by the HttpGet's destructor. A completion checks it after releasing its hold
  // and before touching the connection or the response.
  bool over = false;
  Reply reply;

  // Every operation under way holds the transfer until its end has been taken.
  gpointer Hold() { return new std::shared_ptr<Transfer>(shared_from_this()); }
  // Frees what Hold allocated, so each Hold needs exactly one Release. The returned pointer keeps
  // the transfer alive while the callback runs.
  static std::shared_ptr<Transfer> Release(gpointer data) {
    auto* held = static_cast<std::shared_ptr<Transfer>*>(data);
    std::shared_ptr<Transfer> t = std::move(*held);
    delete held;
    return t;
  }

  // Runs `start` with the host's context as the thread's default, so that GIO delivers the
  // operation's end there.
  template <typename F>
  void OnContext(F&& start) {
    g_main_context_push_thread_default(context.Native());
    start();
    g_main_context_pop_thread_default(context.Native());
  }

  // Both pointers are nulled, so Start, Finish and the destructor may each call this, whatever is
  // open.
  void Close() {
    if (connection) {
      g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
      g_object_unref(connection);
      connection = nullptr;
    }
    if (client) {
      g_object_unref(client);
      client = nullptr;
    }
  }

  // The end is told from a turn of the context of its own, so that nobody (the constructor
  // among them) is called back from inside a call of theirs.
  void Finish(Reply r) {
    // Only the first end counts; a later one neither replaces the reply nor queues a second call.
    if (over) return;
    over = true;
    Close();
    reply = std::move(r);
    GSource* idle = g_idle_source_new();
    // The destroy notification releases the hold when the source goes away, which is why Tell only
    // borrows the pointer.
    g_source_set_callback(idle, Tell, Hold(), [](gpointer data) { Release(data); });
    g_source_attach(idle, context.Native());
    g_source_unref(idle);
  }
  static gboolean Tell(gpointer data) {
    Transfer* t = static_cast<std::shared_ptr<Transfer>*>(data)->get();
    // Moved out first, as the callback may destroy the HttpGet, whose destructor clears t->done;
    // the function being run must not be that one. If the HttpGet went before this turn, done is
    // empty and nobody is called.
    Done call = std::move(t->done);
    t->done = nullptr;
    if (call) call(std::move(t->reply));
    return G_SOURCE_REMOVE;
  }
  void Fail(const std::string& why) {
    Reply r;
    r.error = why;
    Finish(std::move(r));
  }
  void Failed(GError* error) {
    // The message is copied before the error, which this method takes over, is freed.
    std::string why = error ? error->message : "the transfer failed";
    g_clear_error(&error);
    Fail(why);
  }

  // Runs for the first address and again for each redirection. Connection, request and response
  // are made anew, while the redirection count carries on.
  void Start(const std::string& address) {
    url = address;
    GError* error = nullptr;
    // The encoded flag keeps percent escapes as they were written, so path and query can go into
    // the request unchanged.
    GUri* uri = g_uri_parse(address.c_str(), G_URI_FLAGS_ENCODED, &error);
    if (!uri) {
      std::string why = error ? error->message : "not an address";
      g_clear_error(&error);
      return Fail("the address " + address + " cannot be used: " + why);
    }
    std::string scheme = Lower(g_uri_get_scheme(uri));
    std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
    std::string path = g_uri_get_path(uri);
    if (path.empty()) path.assign(1, '/');
    if (const char* query = g_uri_get_query(uri)) path.append("?").append(query);
    int port = g_uri_get_port(uri);
    g_uri_unref(uri);
    if ((scheme != "http" && scheme != "https") || host.empty())
      return Fail("the address " + address + " is not an http:// or https:// address");
    // GUri gives an IPv6 host without its brackets, but the Host header needs them to tell address
    // from port: "::1" with port 8080 becomes "[::1]:8080". An absent port is -1 and adds nothing.
    if (host.find(':') != std::string::npos) host = std::string("[").append(host).append("]");
    if (port > 0) host.append(":").append(std::to_string(port));

    // "Connection: close" has the server end the connection after its answer, which is what marks
    // the end of a body without a length.
    request = "GET " + path + " HTTP/1.1\r\nHost: " + host +
              "\r\nUser-Agent: corvane\r\nAccept: */*\r\nConnection: close\r\n\r\n";
    response.emplace(max);
    Close();
    client = g_socket_client_new();
    g_socket_client_set_timeout(client, timeoutSeconds);
    g_socket_client_set_tls(client, scheme == "https");
    OnContext([&] {
      // 443 and 80 apply only when the address names no port itself.
      g_socket_client_connect_to_uri_async(client, address.c_str(), scheme == "https" ? 443 : 80,
                                           cancellable, Connected, Hold());
    });
  }

  static void Connected(GObject* source, GAsyncResult* result, gpointer data) {
    std::shared_ptr<Transfer> t = Release(data);
    GError* error = nullptr;
    GSocketConnection* connection =
        g_socket_client_connect_to_uri_finish(G_SOCKET_CLIENT(source), result, &error);
    // The connection may have been made just before the cancellation; no field holds it yet, so it
    // has to be released here.
    if (t->over) {
      if (connection) g_object_unref(connection);
      return g_clear_error(&error);
    }
    if (!connection) return t->Failed(error);
    t->connection = connection;
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
    t->OnContext([&] {
      g_output_stream_write_all_async(out, t->request.data(), t->request.size(), G_PRIORITY_DEFAULT,
                                      t->cancellable, Written, t->Hold());
    });
  }

  static void Written(GObject* source, GAsyncResult* result, gpointer data) {
    std::shared_ptr<Transfer> t = Release(data);
    GError* error = nullptr;
    bool ok = g_output_stream_write_all_finish(G_OUTPUT_STREAM(source), result, nullptr, &error);
    if (t->over) return g_clear_error(&error);
    // Success means the whole request was written, so reading can begin without looking at a
    // count.
    if (!ok) return t->Failed(error);
    t->ReadMore();
  }

  void ReadMore() {
    GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection));
    OnContext([&] {
      g_input_stream_read_async(in, buffer.data(), buffer.size(), G_PRIORITY_DEFAULT, cancellable,
                                ReadSome, Hold());
    });
  }

  static void ReadSome(GObject* source, GAsyncResult* result, gpointer data) {
    std::shared_ptr<Transfer> t = Release(data);
    GError* error = nullptr;
    gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
    if (t->over) return g_clear_error(&error);
    if (n < 0) return t->Failed(error);
    Response& r = *t->response;
    // Zero bytes mean the end of the stream. End leaves the response whole or failed, so Answered
    // may follow in both cases, just as when Take wants no more.
    if (n == 0)
      r.End();
    else if (r.Take(t->buffer.data(), size_t(n)))
      return t->ReadMore();
    t->Answered();
  }

  void Answered() {
    Response& r = *response;
    if (r.Failed()) return Fail(r.Error());
    // A redirection status without a location is handed to the owner like an ordinary answer.
    if (Redirection(r.Status()) && !r.Location().empty()) {
      // Counted before the comparison: five redirections are followed and the sixth fails.
      if (++redirections > kMaxRedirections) return Fail("the server redirects without end");
      GError* error = nullptr;
      char* next =
          g_uri_resolve_relative(url.c_str(), r.Location().c_str(), G_URI_FLAGS_ENCODED, &error);
      if (!next) {
        g_clear_error(&error);
        return Fail("the server redirects to an address that cannot be used: " + r.Location());
      }
      std::string target = next;
      g_free(next);
      // Start replaces the response that r refers to, so target is a string of its own and r is
      // not used after this call.
      return Start(target);
    }
    Reply answer;
    // Any final status counts as answered, 404 included; outside the successes the body is empty
    // because Response does not read it.
    answer.answered = true;
    answer.status = r.Status();
    answer.reason = r.Reason();
    answer.tooLarge = r.TooLarge();
    answer.body = std::move(r.Body());
    Finish(std::move(answer));
  }
};

HttpGet::HttpGet(const EventContext& context, const std::string& url, size_t maxBodyBytes,
                 unsigned timeoutSeconds, Done done)
    : transfer_(
          std::make_shared<Transfer>(context, maxBodyBytes, timeoutSeconds, std::move(done))) {
  // Started here and not in Transfer's constructor, since shared_from_this works only once the
  // shared_ptr exists. Even a bad address is reported later, through the idle source.
  transfer_->Start(url);
}

HttpGet::~HttpGet() {
  // Operations under way end as cancelled, later, and find the transfer over.
  transfer_->over = true;
  // A Tell already queued finds no procedure and calls nobody.
  transfer_->done = nullptr;
  // Comes last, so that whatever the cancellation sets off already sees the transfer as over. The
  // connection is closed when the last hold is released.
  g_cancellable_cancel(transfer_->cancellable);
}

// Applies the tests Start makes, without any network traffic: true means the address has a usable
// form, not that a server answers.
bool HttpGet::Fetchable(const std::string& url) {
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (!uri) return false;
  // Scheme and host belong to the GUri, so both are evaluated before it is released.
  std::string scheme = Lower(g_uri_get_scheme(uri));
  bool host = g_uri_get_host(uri) && *g_uri_get_host(uri);
  g_uri_unref(uri);
  return host && (scheme == "http" || scheme == "https");
}

}  // namespace platform

}  // namespace corvane
