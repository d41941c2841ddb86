// Window-less thread timers: a timer calls its procedure every period while the event
// context that was the thread's default one when it was set is served. Ticks do not pile
// up: a timer whose tick could not be served in time ticks once when it can, and the next
// period starts then.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/devices/DeviceIo.h"

namespace corvane {

constexpr uint32_t WM_TIMER = 0x0113;
// Periods are held between these.
constexpr uint32_t USER_TIMER_MINIMUM = 0x0000000A;
constexpr uint32_t USER_TIMER_MAXIMUM = 0x7FFFFFFF;

constexpr uint32_t ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr uint32_t ERROR_NOT_ENOUGH_QUOTA = 1816;

// hWnd is always null (there are no windows); idEvent the timer's ID; dwTime GetTickCount.
using TIMERPROC = void (*)(void* hWnd, uint32_t uMsg, uintptr_t idEvent, uint32_t dwTime);

// With hWnd null: an ID of this thread's timers restarts that timer with the new period and
// procedure and answers the ID; any other ID makes a new timer and answers its ID, never 0.
// 0 on failure (GetLastError): a window given (ERROR_INVALID_WINDOW_HANDLE), no procedure
// (ERROR_INVALID_PARAMETER), the thread's quota of timers used up (ERROR_NOT_ENOUGH_QUOTA).
uintptr_t SetTimer(void* hWnd, uintptr_t nIDEvent, uint32_t uElapse, TIMERPROC lpTimerFunc);
// Ends one of this thread's timers; a tick it had due does not come. 0 for an unknown ID.
BOOL KillTimer(void* hWnd, uintptr_t uIDEvent);
// Milliseconds since the system started, wrapping at 2^32.
uint32_t GetTickCount();

namespace platform {

// How many timers a thread may have at once (10,000 unless set); tests lower it to see a
// timer that cannot be made.
void SetThreadTimerQuota(size_t quota);
size_t ThreadTimerQuota();
// How many timers this thread has, and how many SetTimer calls made or restarted one.
size_t ThreadTimerCount();
size_t ThreadTimerStarts();

}  // namespace platform

}  // namespace corvane
