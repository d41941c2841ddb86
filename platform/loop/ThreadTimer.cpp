/*
 * Builds periodic timers out of one-shot ones: SetTimer arms a timer whose tick looks its ID up in
 * the thread's tables, arms it again and then calls the procedure. The tables are thread-local, so
 * a thread sees and ends only its own timers. Just the quota is shared between threads.
 */
#include "platform/loop/ThreadTimer.h"

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>

#include "platform/loop/EventContext.h"
#include "platform/loop/OneShotTimer.h"

namespace corvane {

namespace {

// The quota of the user-interface library the timers stand in for.
constexpr size_t kDefaultQuota = 10000;

std::atomic<size_t> quota{kDefaultQuota};

struct ThreadTimers {
  std::map<uintptr_t, std::unique_ptr<platform::OneShotTimer>> timers;
  std::map<uintptr_t, TIMERPROC> procs;
  uintptr_t lastId = 0;
  size_t starts = 0;
};

thread_local ThreadTimers thread;

// The tick re-arms first, so that the period runs from the tick however long the
// procedure takes, and the procedure may kill or restart its own timer.
void Tick(uintptr_t id) {
  auto it = thread.timers.find(id);
  if (it == thread.timers.end()) return;
  it->second->Arm();
  // Copied out first, since the procedure may erase its own entry through KillTimer.
  TIMERPROC proc = thread.procs[id];
  proc(nullptr, WM_TIMER, id, GetTickCount());
}

uintptr_t NewId() {
  do {
    // Wraps to 1, past 0, which SetTimer returns for failure; IDs still in use are skipped.
    thread.lastId = thread.lastId == UINTPTR_MAX ? 1 : thread.lastId + 1;
  } while (thread.timers.count(thread.lastId));
  return thread.lastId;
}

}  // namespace

uintptr_t SetTimer(void* hWnd, uintptr_t nIDEvent, uint32_t uElapse, TIMERPROC lpTimerFunc) {
  if (hWnd) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (!lpTimerFunc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  bool known = nIDEvent != 0 && thread.timers.count(nIDEvent);
  // A restart adds no timer, so it passes even with the quota full.
  if (!known && thread.timers.size() >= quota.load()) {
    SetLastError(ERROR_NOT_ENOUGH_QUOTA);
    return 0;
  }
  uintptr_t id = known ? nIDEvent : NewId();
  // A period of 0 becomes 10 ms.
  uint32_t period = std::clamp(uElapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
  auto timer = std::make_unique<platform::OneShotTimer>(platform::EventContext::ThreadDefault(),
                                                        period, [id] { Tick(id); });
  timer->Arm();
  // On a restart this destroys the old timer, which disarms it; from inside its own tick that
  // works because OnTick runs a copy of the function.
  thread.timers[id] = std::move(timer);
  thread.procs[id] = lpTimerFunc;
  ++thread.starts;
  return id;
}

BOOL KillTimer(void* hWnd, uintptr_t uIDEvent) {
  auto it = hWnd ? thread.timers.end() : thread.timers.find(uIDEvent);
  if (it == thread.timers.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  thread.timers.erase(it);
  thread.procs.erase(uIDEvent);
  return 1;
}

uint32_t GetTickCount() {
  return uint32_t(g_get_monotonic_time() / 1000);
}

namespace platform {

void SetThreadTimerQuota(size_t value) {
  quota = value;
}

size_t ThreadTimerQuota() {
  return quota.load();
}

size_t ThreadTimerCount() {
  return thread.timers.size();
}

size_t ThreadTimerStarts() {
  return thread.starts;
}

}  // namespace platform

}  // namespace corvane
