/*
 * Builds an event on an eventfd counter: above 0 means signalled, and reading it sets it back to
 * 0. Several Set calls before a read therefore count as one signal. Wait polls the descriptor and
 * then, for an auto-reset event, competes with other waits to read the counter.
 */
#include "platform/devices/EventObject.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/PosixIo.h"

namespace corvane {

namespace platform {

namespace {
constexpr uint32_t kForever = 0xFFFFFFFFu;
}

// The descriptor is non-blocking, so that Reset and Take return at once when the counter is 0
// instead of waiting for a Set.
EventObject::EventObject(bool manualReset, bool initialState)
    : fd_(eventfd(initialState ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK)), manualReset_(manualReset) {}

EventObject::~EventObject() {
  if (fd_ >= 0) ::close(fd_);
}

void EventObject::Set() {
  // The counter only needs to be above 0; a full counter is signalled already.
  uint64_t one = 1;
  RetryInterrupted([&] { return ::write(fd_, &one, sizeof one); });
}

void EventObject::Reset() {
  uint64_t count;
  RetryInterrupted([&] { return ::read(fd_, &count, sizeof count); });
}

bool EventObject::Take() {
  uint64_t count;
  ssize_t n = RetryInterrupted([&] { return ::read(fd_, &count, sizeof count); });
  return n == sizeof count;
}

bool EventObject::Wait(uint32_t ms) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    int timeout = -1;
    if (ms != kForever) {
      // Rounded up, because 0.4 ms cut to 0 would end the wait early.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      timeout = left > 0 ? int(left) : 0;
    }
    pollfd p{fd_, POLLIN, 0};
    int ready = ::poll(&p, 1, timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    if (manualReset_ || Take()) return true;
    // Another wait took the signal of this auto-reset event: wait on.
    if (timeout == 0) return false;
  }
}

}  // namespace platform

}  // namespace corvane
