// Writes to a pipe whose reader has gone fail with EPIPE, and the system would also send the
// writing thread SIGPIPE, whose default ends the whole process: the host's, for a rip to a
// pipe that a player closed. While an object of this class lives, the calling thread's
// writes raise no such signal; the write's error still tells what happened. A SIGPIPE that
// was already pending for another reason is left pending.
#pragma once

#include <signal.h>

namespace corvane {

namespace platform {

class QuietBrokenPipe {
 public:
  QuietBrokenPipe();
  ~QuietBrokenPipe();
  QuietBrokenPipe(const QuietBrokenPipe&) = delete;
  QuietBrokenPipe& operator=(const QuietBrokenPipe&) = delete;

 private:
  sigset_t old_;
  bool pendingBefore_ = false;
};

}  // namespace platform

}  // namespace corvane
