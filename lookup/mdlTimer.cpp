/*
 * Turns thread timer ticks into cTimer::TimerEvent calls through a per-thread map from timer ID to
 * object.
 */
#include "lookup/mdlTimer.h"

#include <map>

#include "lookup/cTimer.h"
#include "platform/loop/ThreadTimer.h"

namespace corvane {

namespace {

thread_local std::map<uintptr_t, cTimer*> registry;
thread_local bool inTick = false;

}  // namespace

uintptr_t AddTimer(cTimer* timer, int32_t periodMs) {
  uintptr_t id = SetTimer(nullptr, 0, uint32_t(periodMs), TimerCallback);
  if (id != 0) registry[id] = timer;
  return id;
}

void RemoveTimer(uintptr_t timerId) {
  KillTimer(nullptr, timerId);
  registry.erase(timerId);
}

void TimerCallback(void*, uint32_t, uintptr_t timerId, uint32_t) {
  if (inTick) return;
  inTick = true;
  auto it = registry.find(timerId);
  if (it != registry.end()) {
    try {
      // The handler may remove its own timer, as the iterator is not used afterwards.
      it->second->TimerEvent();
    } catch (...) {
      // A failing handler costs its tick only.
    }
  }
  // Also reached after an exception; otherwise every later tick would be dropped.
  inTick = false;
}

}  // namespace corvane
