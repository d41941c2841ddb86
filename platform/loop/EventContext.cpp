#include "platform/loop/EventContext.h"

#include <glib.h>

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

}  // namespace platform

}  // namespace corvane
