/*
 * Blocks SIGPIPE for the constructing thread, then on destruction, which must happen on that same
 * thread, consumes one raised meanwhile and restores the old mask.
 */
#include "platform/QuietBrokenPipe.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>

namespace corvane {

namespace platform {

namespace {

sigset_t PipeSignal() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  return set;
}

bool Pending() {
  sigset_t pending;
  sigemptyset(&pending);
  return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}

}  // namespace

QuietBrokenPipe::QuietBrokenPipe() {
  pendingBefore_ = Pending();
  sigset_t pipe = PipeSignal();
  pthread_sigmask(SIG_BLOCK, &pipe, &old_);
}

QuietBrokenPipe::~QuietBrokenPipe() {
  // The signal our writes raised is taken before it can be delivered.
  if (!pendingBefore_ && Pending()) {
    sigset_t pipe = PipeSignal();
    // A zero timeout makes sigtimedwait poll, not sleep.
    timespec now{};
    int saved = errno;
    while (sigtimedwait(&pipe, nullptr, &now) < 0 && errno == EINTR) {
    }
    // Lets the caller still read its write's errno after this object is gone.
    errno = saved;
  }
  pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

}  // namespace platform

}  // namespace corvane
