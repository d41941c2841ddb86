// A timer that calls its owner once, a fixed time after it was armed, while the owner's
// event context is being served (a GLib timeout source on that context).
#pragma once

#include <cstdint>
#include <functional>

#include "platform/loop/EventContext.h"

struct _GSource;

namespace corvane {


namespace platform {

class OneShotTimer {
 public:
  OneShotTimer(EventContext context, uint32_t intervalMs, std::function<void()> tick);
  ~OneShotTimer();
  OneShotTimer(const OneShotTimer&) = delete;
  OneShotTimer& operator=(const OneShotTimer&) = delete;

  // Starts the countdown; an armed timer starts it over, so one tick follows however
  // often it was armed.
  void Arm();
  void Disarm();
  // True from Arm until the tick begins (or Disarm).
  bool Armed() const { return source_ != nullptr; }
  const EventContext& Context() const { return context_; }

 private:
  static int OnTick(void* self);

  EventContext context_;
  uint32_t intervalMs_;
  std::function<void()> tick_;
  _GSource* source_ = nullptr;
};

}  // namespace platform

}  // namespace corvane
