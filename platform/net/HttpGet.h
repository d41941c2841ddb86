// One HTTP GET on the host's event context: the connection (through the system's proxy
// settings, TLS for https), the request and the answer all run as the context is served,
// never blocking the thread; the object calls back once, from the context, with the status
// and the body. Redirections are followed. The body is never held beyond a limit: a larger
// one ends the transfer. Destroying the object ends the transfer without the call back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/loop/EventContext.h"

namespace corvane {

namespace platform {

class HttpGet {
 public:
  struct Reply {
    // An answer came; its status, reason phrase and (for a 2xx status) body follow. When
    // false, `error` says why none came.
    bool answered = false;
    int status = 0;
    std::string reason;
    std::vector<uint8_t> body;
    // The body would have passed the limit; none of it is kept.
    bool tooLarge = false;
    std::string error;
  };
  using Done = std::function<void(Reply)>;

  // Starts the transfer of `url` (http:// or https://). `timeoutSeconds` bounds the wait at
  // each step (connecting, each read). `done` is called from an iteration of `context`,
  // never from inside the constructor; it may destroy this object.
  HttpGet(const EventContext& context, const std::string& url, size_t maxBodyBytes,
          unsigned timeoutSeconds, Done done);
  ~HttpGet();
  HttpGet(const HttpGet&) = delete;
  HttpGet& operator=(const HttpGet&) = delete;

  // Whether `url` is an address this operation can fetch.
  static bool Fetchable(const std::string& url);

  struct Transfer;

 private:
  std::shared_ptr<Transfer> transfer_;
};

}  // namespace platform

}  // namespace corvane
