#include "platform/loop/OneShotTimer.h"

#include <glib.h>

namespace corvane {

namespace platform {

OneShotTimer::OneShotTimer(EventContext context, uint32_t intervalMs, std::function<void()> tick)
    : context_(std::move(context)), intervalMs_(intervalMs), tick_(std::move(tick)) {}

OneShotTimer::~OneShotTimer() {
  Disarm();
}

void OneShotTimer::Arm() {
  Disarm();
  source_ = g_timeout_source_new(intervalMs_);
  g_source_set_callback(source_, &OneShotTimer::OnTick, this, nullptr);
  g_source_attach(source_, context_.Native());
}

void OneShotTimer::Disarm() {
  if (!source_) return;
  g_source_destroy(source_);
  g_source_unref(source_);
  source_ = nullptr;
}

int OneShotTimer::OnTick(void* self) {
  auto* timer = static_cast<OneShotTimer*>(self);
  // Disarmed before the owner runs: the owner may arm again, or destroy this timer, from
  // inside the tick; GLib holds the source until the dispatch ends.
  g_source_unref(timer->source_);
  timer->source_ = nullptr;
  std::function<void()> tick = timer->tick_;
  tick();
  return G_SOURCE_REMOVE;
}

}  // namespace platform

}  // namespace corvane
