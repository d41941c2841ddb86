/*
 * Each start drops the registration it holds and makes a new one, so an object never has two
 * timers running and a changed period takes effect at once.
 */
#include "lookup/cTimer.h"

#include "corvane/Error.h"
#include "lookup/mdlTimer.h"
#include "platform/devices/DeviceIo.h"

namespace corvane {

cTimer::cTimer(cTimerEvents* events) : events_(events) {}

cTimer::~cTimer() {
  StopTimer();
}

void cTimer::Enabled(bool value) {
  if (value == Enabled_) return;
  Enabled_ = value;
  if (value)
    StartTimer();
  else
    StopTimer();
}

void cTimer::Interval(int32_t value) {
  Interval_ = value;
  if (Enabled_) StartTimer();
}

void cTimer::TimerEvent() {
  if (events_) events_->Timer();
}

void cTimer::StartTimer() {
  StopTimer();
  uintptr_t id = AddTimer(this, Interval_);
  if (id == 0) {
    // Enabled must not claim a timer that never ticks: the owner's watchdog would be blind.
    Enabled_ = false;
    throw corvane::Error(int32_t(GetLastError()), "The timer could not be created.", "cTimer");
  }
  timerId_ = id;
  running_ = true;
}

void cTimer::StopTimer() {
  // running_, not the ID, tells whether something is registered, so a second stop, or one after a
  // failed start, removes nothing.
  if (running_) RemoveTimer(timerId_);
  running_ = false;
  timerId_ = 0;
}

}  // namespace corvane
