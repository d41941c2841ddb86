// The host's event loop as the system sees it: the GLib main context that was the calling
// thread's default one when the owner was made. Copies share the context.
#pragma once

#include <cstdint>

#include "platform/devices/DeviceIo.h"

struct _GMainContext;

namespace corvane {

namespace platform {

class EventContext {
 public:
  // The calling thread's default context (the global default when none was pushed).
  static EventContext ThreadDefault();

  EventContext(const EventContext& other);
  EventContext& operator=(const EventContext& other);
  ~EventContext();

  // Serves what is ready now, without waiting: user input, timers, the host's own sources.
  // Calls made from inside a callback of the same context are fine.
  void Yield();
  // Waits until something of the context is ready and serves it.
  void Wait();
  // Serves the context while it waits up to `ms` milliseconds (INFINITE: no limit) for the
  // event: WAIT_OBJECT_0 once it is signalled, WAIT_TIMEOUT when the time is up,
  // WAIT_FAILED for a handle that is no event. Sleeps between sources: no busy loop.
  uint32_t WaitForEvent(HANDLE event, uint32_t ms);

  // For the other platform parts that attach sources to the same context.
  _GMainContext* Native() const { return context_; }

 private:
  explicit EventContext(_GMainContext* context);
  _GMainContext* context_;
};

}  // namespace platform

}  // namespace corvane
