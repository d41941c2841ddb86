// The thread timers of cTimer objects: each running cTimer is registered under its
// platform timer ID, and one tick procedure hands every tick to its object.
//
// Registry and in-tick flag belong to the calling thread: timers of controls on other
// threads, each serving its own event context, neither share them nor drop each other's
// ticks. The registry holds plain pointers; a cTimer stops (and so unregisters) itself
// before it goes away.
#pragma once

#include <cstdint>

namespace corvane {

class cTimer;

// Makes a thread timer of periodMs (held between 10 ms and 2^31 - 1 ms; a negative value
// counts as the largest) and registers `timer` under its ID. 0, with nothing registered,
// when the timer cannot be made (GetLastError tells why).
uintptr_t AddTimer(cTimer* timer, int32_t periodMs);
// Ends the thread timer and its registration.
void RemoveTimer(uintptr_t timerId);
// Every tick of every timer of the thread. While one tick is being delivered, a tick of any
// timer of the thread is dropped, including those that arrive while a handler serves the
// event context. A tick for an ID no longer registered is ignored; what the handler throws
// is dropped.
void TimerCallback(void* hWnd, uint32_t uMsg, uintptr_t timerId, uint32_t dwTime);

}  // namespace corvane
