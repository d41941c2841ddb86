#include "platform/loop/EventContext.h"

#include <glib-unix.h>
#include <glib.h>

#include <optional>

namespace corvane {

namespace platform {

namespace {

// A host with a source that is ready at every iteration (an idle handler that never
// ends) must not keep a yield from returning: one yield serves at most this many rounds.
constexpr int kYieldRounds = 64;

}  // namespace

EventContext EventContext::ThreadDefault() {
  return EventContext(g_main_context_ref_thread_default());
}

EventContext::EventContext(GMainContext* context) : context_(context) {}

EventContext::EventContext(const EventContext& other)
    : context_(g_main_context_ref(other.context_)) {}

EventContext& EventContext::operator=(const EventContext& other) {
  GMainContext* previous = context_;
  context_ = g_main_context_ref(other.context_);
  g_main_context_unref(previous);
  return *this;
}

EventContext::~EventContext() {
  g_main_context_unref(context_);
}

void EventContext::Yield() {
  for (int round = 0; round < kYieldRounds; ++round)
    if (!g_main_context_iteration(context_, FALSE)) break;
}

void EventContext::Wait() {
  g_main_context_iteration(context_, TRUE);
}

namespace {

gboolean Raise(gpointer flag) {
  *static_cast<bool*>(flag) = true;
  return G_SOURCE_REMOVE;
}

gboolean RaiseOnFd(gint, GIOCondition, gpointer flag) {
  return Raise(flag);
}

// Attaches `source` with its flag to the context for the life of the object.
class Watch {
 public:
  Watch(GSource* source, GMainContext* context, GSourceFunc callback, bool* flag)
      : source_(source) {
    g_source_set_callback(source_, callback, flag, nullptr);
    g_source_attach(source_, context);
  }
  ~Watch() {
    g_source_destroy(source_);
    g_source_unref(source_);
  }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

 private:
  GSource* source_;
};

}  // namespace

uint32_t EventContext::WaitForEvent(HANDLE event, uint32_t ms) {
  int fd = EventDescriptor(event);
  if (fd < 0) return WAIT_FAILED;
  if (WaitForSingleObject(event, 0) == WAIT_OBJECT_0) return WAIT_OBJECT_0;
  bool signalled = false, expired = false;
  Watch ready(g_unix_fd_source_new(fd, G_IO_IN), context_, G_SOURCE_FUNC(RaiseOnFd), &signalled);
  std::optional<Watch> timer;
  if (ms != INFINITE) timer.emplace(g_timeout_source_new(ms), context_, Raise, &expired);
  while (!signalled && !expired) g_main_context_iteration(context_, TRUE);
  // The event decides, also for an auto-reset one whose signal another wait took.
  return WaitForSingleObject(event, 0);
}

}  // namespace platform

}  // namespace corvane
