// An interval timer: raises Timer every Interval milliseconds while it is enabled. It runs
// on the thread timers of the thread that enables it, so ticks arrive while that thread's
// default event context is served; a tick that arrives while any timer's handler on the
// same thread is still running is dropped, not queued (see mdlTimer).
#pragma once

#include <cstdint>

namespace corvane {

// What the owner of a cTimer hears. Not owned by the timer; it must outlive the timer.
class cTimerEvents {
 public:
  virtual ~cTimerEvents() = default;
  // One tick. The handler may change Enabled and Interval, serve the event context, or
  // destroy the timer.
  virtual void Timer() {}
};

class cTimer {
 public:
  // nullptr: the ticks go nowhere.
  explicit cTimer(cTimerEvents* events = nullptr);
  // Stops the timer: no tick comes after.
  ~cTimer();
  cTimer(const cTimer&) = delete;
  cTimer& operator=(const cTimer&) = delete;

  bool Enabled() const { return Enabled_; }
  // The value it has already changes nothing (a running countdown goes on); true starts the
  // countdown, false stops it. A timer that cannot be made throws corvane::Error and leaves
  // Enabled false, with nothing registered, so that a later true tries again.
  void Enabled(bool value);
  int32_t Interval() const { return Interval_; }
  // Stores the period (held between 10 ms and 2^31 - 1 ms when the timer runs); an enabled
  // timer starts its countdown anew with it, and throws as Enabled does when it cannot.
  void Interval(int32_t value);
  // Raises Timer; the thread's tick procedure calls it.
  void TimerEvent();

 private:
  void StartTimer();
  void StopTimer();

  int32_t Interval_ = 0;
  bool Enabled_ = false;
  uintptr_t timerId_ = 0;
  bool running_ = false;
  cTimerEvents* events_;
};

}  // namespace corvane
